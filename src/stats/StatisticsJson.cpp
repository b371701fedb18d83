/*
 * Writes an ExportStatistics out as one JSON object, with small helpers for the shapes that recur:
 * a pair by sender, a pair of counts, and a time that may be missing. Every top-level key is
 * written even when its figure is zero or empty, so a reader can rely on its presence.
 */
#include "StatisticsJson.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

QJsonObject by_sender(const ExportStatistics::BySender& counts)
{
    return QJsonObject{{u"You"_s, counts.user}, {u"ChatGPT"_s, counts.assistant}};
}

QJsonObject counts(const ExportStatistics::Counts& counts)
{
    return QJsonObject{{u"conversations"_s, counts.conversations},
                       {u"messages"_s, counts.messages}};
}

// A missing time becomes an explicit null, so the key stays.
QJsonValue time_or_null(const std::optional<LocalTimestamp>& time)
{
    return time ? QJsonValue(time->iso8601()) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject StatisticsJson::to_json(const ExportStatistics& statistics)
{
    // QJsonObject keeps its keys sorted, which puts "YYYY-MM" in calendar order.
    QJsonObject months;
    for (const auto& [key, month] : statistics.months)
        months.insert(ExportStatistics::month_label(key), counts(month));
    QJsonObject models;
    // Sorted keys mean the models come out by name; a reader who wants them by count must sort
    // them.
    for (const auto& [model, count] : statistics.models)
        models.insert(model, count);
    QJsonArray weekday_hours;
    // Seven arrays of 24 numbers, Monday first: [0][13] holds Monday from 13:00.
    for (const auto& day : statistics.weekday_hours) {
        QJsonArray hours;
        for (const qint64 count : day)
            hours.append(count);
        weekday_hours.append(hours);
    }
    // An array, unlike an object, keeps the ranking, most messages first.
    QJsonArray longest;
    for (const ExportStatistics::Conversation& conversation : statistics.longest) {
        longest.append(QJsonObject{{u"index"_s, static_cast<qint64>(conversation.index)},
                                   {u"title"_s, conversation.title},
                                   {u"messages"_s, conversation.messages}});
    }
    return QJsonObject{
        {u"conversations"_s, statistics.conversations},
        {u"messages"_s, statistics.messages},
        {u"senders"_s, by_sender(statistics.senders)},
        {u"months"_s, months},
        {u"models"_s, models},
        {u"weekday_hours"_s, weekday_hours},
        {u"first"_s, time_or_null(statistics.first)},
        {u"last"_s, time_or_null(statistics.last)},
        {u"untimed"_s, counts(statistics.untimed)},
        {u"longest_conversations"_s, longest},
        {u"words"_s, by_sender(statistics.words)},
        {u"images"_s, by_sender(statistics.images)},
        {u"canvas_documents"_s, statistics.canvas_documents},
        {u"voice_messages"_s, statistics.voice_messages},
    };
}
