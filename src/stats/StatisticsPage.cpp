/*
 * Builds the HTML of the statistics by joining strings, from figures that are already worked out.
 * One helper writes each section, sections() joins them in the order of the page, and page() wraps
 * them in a document with the style rules. Charts, number format and escaping come from SvgChart.
 * The months, the models and the longest conversations fall back to a short note when there is
 * nothing to show.
 */
#include "StatisticsPage.h"

#include "SvgChart.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Shared by the messages panel of the months and the bars of the models, so counts of messages
// look alike in both. Both colours are read as Latin-1 where they are used.
constexpr const char* MESSAGES_COLOUR = "#D97706";
constexpr const char* CONVERSATIONS_COLOUR = "#10A37F";

// The order must match the rows of ExportStatistics::weekday_hours, which start with Monday at 0;
// the names are paired with the rows by position alone.
const std::array<QString, 7> WEEKDAYS = {u"Monday"_s, u"Tuesday"_s,  u"Wednesday"_s, u"Thursday"_s,
                                         u"Friday"_s, u"Saturday"_s, u"Sunday"_s};

// Escapes all three texts itself, so callers pass plain text; text escaped beforehand would be
// escaped twice. An empty detail writes no second line.
QString card(const QString& name, const QString& value, const QString& detail = {})
{
    QString html = u"<div class=\"card\"><dt>"_s + SvgChart::escaped(name) + u"</dt><dd>"_s +
                   SvgChart::escaped(value) + u"</dd>"_s;
    if (!detail.isEmpty())
        html += u"<dd class=\"detail\">"_s + SvgChart::escaped(detail) + u"</dd>"_s;
    return html + u"</div>"_s;
}

// Gives plain text, which card escapes.
QString by_sender(const ExportStatistics::BySender& counts)
{
    return u"You "_s + SvgChart::number(counts.user) + u" · ChatGPT "_s +
           SvgChart::number(counts.assistant);
}

// The id goes in as it stands, unlike the text, so it must hold nothing that needs escaping. It
// has to equal the aria-labelledby of the section around it.
QString heading(const QString& id, const QString& text)
{
    return u"<h2 id=\""_s + id + u"\">"_s + SvgChart::escaped(text) + u"</h2>"_s;
}

QString totals(const ExportStatistics& statistics)
{
    QString html = u"<section class=\"totals\" aria-labelledby=\"totals-title\">"_s +
                   heading(u"totals-title"_s, u"Totals"_s) + u"<dl class=\"cards\">"_s;
    html += card(u"Conversations"_s, SvgChart::number(statistics.conversations));
    html +=
        card(u"Messages"_s, SvgChart::number(statistics.messages), by_sender(statistics.senders));
    html +=
        card(u"Words"_s, SvgChart::number(statistics.words.total()), by_sender(statistics.words));
    // The times as the list writes them: the date, and under it the time of day.
    const auto time_card = [](const QString& name, const std::optional<LocalTimestamp>& time) {
        if (!time)
            return card(name, u"none"_s);
        // The part before the separator becomes the value and the part after it the detail.
        // QStringList::value gives an empty string for a missing part, so a text without the
        // separator shows as the value alone.
        const QStringList parts = time->formatted().split(u" @ "_s);
        return card(name, parts.value(0), parts.value(1));
    };
    html += time_card(u"First conversation"_s, statistics.first);
    html += time_card(u"Latest conversation"_s, statistics.last);
    html += card(u"Images"_s, SvgChart::number(statistics.images.total()),
                 u"sent "_s + SvgChart::number(statistics.images.user) + u" · received "_s +
                     SvgChart::number(statistics.images.assistant));
    html += card(u"Canvas documents"_s, SvgChart::number(statistics.canvas_documents));
    html += card(u"Voice messages"_s, SvgChart::number(statistics.voice_messages));
    html += u"</dl>"_s;
    // One of the two counts is enough to show the note, which then names both, a zero included.
    if (statistics.untimed.conversations > 0 || statistics.untimed.messages > 0) {
        html += u"<p class=\"note\">Without a time, and so in the totals only: "_s +
                SvgChart::number(statistics.untimed.conversations) + u" conversations and "_s +
                SvgChart::number(statistics.untimed.messages) + u" messages.</p>"_s;
    }
    return html + u"</section>\n"_s;
}

// Every month from the first to the last, the empty ones too, so the bars
// stand on a calendar; over very long spans (a stray time decades away) only
// the months that hold something.
QString months(const ExportStatistics& statistics)
{
    if (statistics.months.empty()) {
        return u"<section aria-labelledby=\"months-title\">"_s +
               heading(u"months-title"_s, u"Conversations and messages per month"_s) +
               u"<p class=\"note\">No conversation or message shows a time.</p></section>\n"_s;
    }
    std::vector<int> keys;
    // The map is sorted by key and not empty here, so its ends are the earliest and the latest
    // month.
    const int first = statistics.months.begin()->first;
    const int last = statistics.months.rbegin()->first;
    // Keys are consecutive numbers across years: 24290 (March 2024) to 24295 (August 2024) differ
    // by 5 and give six columns. A difference of 599 gives the longest calendar, 600 columns; from
    // 600 on only the months in the map are listed.
    if (last - first < StatisticsPage::LONGEST_CALENDAR_MONTHS) {
        for (int key = first; key <= last; ++key)
            keys.push_back(key);
    } else {
        for (const auto& [key, counts] : statistics.months)
            keys.push_back(key);
    }
    QStringList labels;
    SvgChart::Series messages{u"Messages"_s, QLatin1StringView(MESSAGES_COLOUR), {}};
    SvgChart::Series conversations{u"Conversations"_s, QLatin1StringView(CONVERSATIONS_COLOUR), {}};
    for (const int key : keys) {
        labels << ExportStatistics::month_label(key);
        // A month of the calendar that the map lacks gets zeros. The map is const, so operator[]
        // could not be used, and find adds no entry.
        const auto found = statistics.months.find(key);
        const ExportStatistics::Counts counts =
            found == statistics.months.end() ? ExportStatistics::Counts{} : found->second;
        // Both series get one value for each label, in the same order, which keeps columns and
        // labels in step.
        messages.values.push_back(counts.messages);
        conversations.values.push_back(counts.conversations);
    }
    // No heading is written here, since the chart's caption is one. The label therefore relies on
    // the chart naming its caption months-title, from the id months; the other charts follow the
    // same pattern.
    return u"<section aria-labelledby=\"months-title\">"_s +
           SvgChart::column_panels(u"months"_s, u"Conversations and messages per month"_s,
                                   u"Month"_s, labels, {messages, conversations}) +
           u"</section>\n"_s;
}

QString models(const ExportStatistics& statistics)
{
    // Answers without a model slug are not in this map, so it can be empty although there are
    // messages, and the bars need not add up to the number of answers.
    if (statistics.models.empty()) {
        return u"<section aria-labelledby=\"models-title\">"_s +
               heading(u"models-title"_s, u"Models"_s) +
               u"<p class=\"note\">No answer names the model that wrote it.</p></section>\n"_s;
    }
    std::vector<SvgChart::Bar> bars;
    // The bars are drawn in the order given, so the ranking comes from models_by_count and not
    // from the map, which runs by slug.
    for (const auto& [model, count] : statistics.models_by_count())
        bars.push_back({model, count});
    return u"<section aria-labelledby=\"models-title\">"_s +
           SvgChart::horizontal_bars(u"models"_s, u"Models"_s, u"Model"_s, u"Messages"_s,
                                     QLatin1StringView(MESSAGES_COLOUR), bars) +
           u"</section>\n"_s;
}

QString weekday_hours(const ExportStatistics& statistics)
{
    QStringList rows(WEEKDAYS.begin(), WEEKDAYS.end());
    QStringList columns;
    // The hour is padded to two digits, so 9 becomes 09:00.
    for (int hour = 0; hour < 24; ++hour)
        columns << QString::asprintf("%02d:00", hour);
    std::vector<std::vector<qint64>> cells;
    // Copies the fixed array into the nested vectors that heat_map takes: 7 rows of 24 counts,
    // matching the row and column names above. There is no note for an empty grid; one of zeros is
    // drawn as well.
    for (const auto& day : statistics.weekday_hours)
        cells.emplace_back(day.begin(), day.end());
    return u"<section aria-labelledby=\"hours-title\">"_s +
           SvgChart::heat_map(u"hours"_s, u"Messages by weekday and hour"_s, u"Weekday"_s,
                              u"Messages"_s, rows, columns, cells) +
           u"</section>\n"_s;
}

// The link is called once for each entry with the conversation's position in the list, not its
// rank here. It must hold a function whenever there is an entry, since calling an empty
// std::function throws.
QString longest(const ExportStatistics& statistics, const StatisticsPage::ConversationLink& link)
{
    QString html = u"<section aria-labelledby=\"longest-title\">"_s +
                   heading(u"longest-title"_s, u"Longest conversations"_s);
    if (statistics.longest.empty())
        return html + u"<p class=\"note\">No conversation holds a message.</p></section>\n"_s;
    html += u"<ol class=\"longest\">"_s;
    for (const ExportStatistics::Conversation& conversation : statistics.longest) {
        // The address is escaped like the title because it stands inside a quoted attribute, where
        // a bare quote would end it.
        html += u"<li><a href=\""_s + SvgChart::escaped(link(conversation.index)) + u"\">"_s +
                SvgChart::escaped(conversation.title) + u"</a> <span class=\"count\">"_s +
                SvgChart::number(conversation.messages) +
                (conversation.messages == 1 ? u" message"_s : u" messages"_s) + u"</span></li>"_s;
    }
    return html + u"</ol></section>\n"_s;
}

} // namespace

// All sections land on one page, so the ids they use must differ from each other and from those of
// the page around them.
QString StatisticsPage::sections(const ExportStatistics& statistics, const ConversationLink& link)
{
    return totals(statistics) + months(statistics) + models(statistics) +
           weekday_hours(statistics) + longest(statistics, link);
}

// The rules written here apply only inside an element of the class statistics. page() puts that
// class on its main element; any other page that takes the sections must supply it itself. The
// rules of the charts are added at the end.
QString StatisticsPage::style_sheet()
{
    return u".statistics h2 { font-size: 12pt; font-weight: 500; margin: 18px 0 8px 0; "
           u"padding: 5px 8px; background-color: #EDE8D0; color: #000000; border-radius: 4px; } "
           u".statistics .cards { display: grid; "
           u"grid-template-columns: repeat(auto-fill, minmax(180px, 1fr)); gap: 10px; "
           u"margin: 0; } "
           u".statistics .card { border: 1px solid #E2E8F0; border-radius: 6px; "
           u"padding: 8px 12px; background-color: white; } "
           u".statistics .card dt { font-size: 9.5pt; color: #4A5568; } "
           u".statistics .card dd { margin: 2px 0 0 0; font-size: 15pt; font-weight: 600; } "
           u".statistics .card dd.detail { font-size: 9.5pt; font-weight: normal; "
           u"color: #4A5568; } "
           u".statistics .note { color: #4A5568; font-size: 9.5pt; } "
           u".statistics .longest li { margin: 4px 0; } "
           u".statistics .longest a { color: #B45309; text-decoration: none; } "
           u".statistics .longest a:hover, .statistics .longest a:focus { "
           u"text-decoration: underline; } "
           u".statistics .count { color: #4A5568; font-size: 9.5pt; } "_s +
           SvgChart::STYLE_SHEET;
}

// The body's font and colours are set here and not in style_sheet(), so a page that takes only the
// sections and their rules keeps its own.
QString StatisticsPage::page(const ExportStatistics& statistics, const ConversationLink& link)
{
    return u"<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           u"<title>Statistics</title><style>"
           u"body { font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', 'sans-serif'; "
           u"font-size: 11pt; color: #1A202C; background-color: white; margin: 8px 14px; } "_s +
           style_sheet() + u"</style></head><body><main class=\"statistics\">\n"_s +
           sections(statistics, link) + u"</main></body></html>\n"_s;
}
