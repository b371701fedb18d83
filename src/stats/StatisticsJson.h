#pragma once

#include "ExportStatistics.h"

#include <QJsonObject>

// The figures as one JSON object, the output of `vellumine-cli stats`:
// "conversations", "messages", "senders" ({"You", "ChatGPT"}), "months"
// ({"YYYY-MM": {"conversations", "messages"}}, in calendar order), "models"
// ({slug: count}), "weekday_hours" (7 rows from Monday of 24 counts),
// "first" and "last" (ISO 8601 local times, or null); and beside them
// "untimed", "longest_conversations" ([{"index", "title", "messages"}]),
// "words" and "images" (by sender), "canvas_documents" and "voice_messages".
class StatisticsJson final
{
public:
    StatisticsJson() = delete;

    static QJsonObject to_json(const ExportStatistics& statistics);
};
