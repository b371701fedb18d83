#pragma once

#include <array>
#include <cstddef>
#include <LocalTimestamp.h>
#include <map>
#include <optional>
#include <QString>
#include <QtGlobal>
#include <utility>
#include <vector>

// The figures of one conversation list: how much was written, when, and by
// which model. Which messages count and how each figure is taken is
// StatisticsCalculator's; times are those the list and the message headers
// show (LocalTimestamp).
struct ExportStatistics
{
    struct Counts
    {
        qint64 conversations = 0;
        qint64 messages = 0;

        friend bool operator==(const Counts&, const Counts&) = default;
    };

    // The two senders the page names "You" (user) and "ChatGPT" (assistant).
    struct BySender
    {
        qint64 user = 0;
        qint64 assistant = 0;

        qint64 total() const { return user + assistant; }
        friend bool operator==(const BySender&, const BySender&) = default;
    };

    struct Conversation
    {
        // The position in the list, 0 for the newest, as `vellumine-cli page` takes it.
        std::size_t index = 0;
        // The list entry's text.
        QString title;
        qint64 messages = 0;

        friend bool operator==(const Conversation&, const Conversation&) = default;
    };

    static constexpr std::size_t LONGEST_COUNT = 10;

    qint64 conversations = 0;
    // The messages that count, in all.
    qint64 messages = 0;
    BySender senders;
    // Keyed by year * 12 + month - 1, so the map runs in calendar order:
    // conversations by the time of their list entry, messages by the time of
    // their header.
    std::map<int, Counts> months;
    // Counted answers by their "metadata.model_slug".
    std::map<QString, qint64> models;
    // Counted messages by weekday (0 Monday to 6 Sunday) and hour of their time.
    std::array<std::array<qint64, 24>, 7> weekday_hours{};
    // The earliest and the latest time that a list entry shows.
    std::optional<LocalTimestamp> first;
    std::optional<LocalTimestamp> last;
    // Conversations whose entry, and counted messages whose header, shows no
    // time: they count in the totals only.
    Counts untimed;
    // The conversations with the most counted messages, most first, at most
    // LONGEST_COUNT; equal counts in list order. None without counted messages.
    std::vector<Conversation> longest;
    // Words of the counted messages' texts (TextRules::word_count).
    BySender words;
    // Distinct image files per conversation that the user sent (user) and
    // that came back from ChatGPT or its tools (assistant).
    BySender images;
    // Distinct canvas documents ("metadata.canvas.textdoc_id") per conversation.
    qint64 canvas_documents = 0;
    // Counted messages that were spoken: with an "audio_transcription" part.
    qint64 voice_messages = 0;

    static int month_key(int year, int month) { return year * 12 + month - 1; }
    // "YYYY-MM".
    static QString month_label(int key);
    // The models by count, most first; equal counts by slug.
    std::vector<std::pair<QString, qint64>> models_by_count() const;

    friend bool operator==(const ExportStatistics&, const ExportStatistics&) = default;
};
