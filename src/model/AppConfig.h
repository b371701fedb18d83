/*
 * Gathers compile-time constants for names, titles and window layout; the deleted constructor
 * rules out instances.
 */
#pragma once

#include <QLatin1StringView>
#include <QPoint>
#include <QSize>

// Constants fixed at build time that several parts of the viewer share.
class AppConfig final
{
public:
    AppConfig() = delete;

    static constexpr QLatin1StringView CONVERSATIONS_FILE{"conversations.json"};
    static constexpr QLatin1StringView DEFAULT_TITLE{"Untitled Conversation"};
    // Counted in code points, without the dots added after a cut: 60 become 50 plus "...".
    static constexpr int TITLE_MAX_LENGTH = 50;
    static constexpr QLatin1StringView FONT_FAMILY{"Inter"};
    static constexpr QLatin1StringView WINDOW_TITLE{"Vellumine"};
    static constexpr QPoint WINDOW_POSITION{100, 100};
    static constexpr QSize WINDOW_SIZE{1200, 800};
    static constexpr int SIDEBAR_MIN_WIDTH = 280;
    static constexpr int SPLITTER_SIZES[2] = {300, 700};
};
