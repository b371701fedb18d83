/*
 * Writes the statistics as one Markdown section: a table of totals, then tables by month, model
 * and weekday with hour, and last a numbered list of the longest conversations. The parts are
 * appended to one string in that order, and an empty month, model or conversation list yields a
 * sentence in place of its table or list. Titles and model names pass through NoteMarkdown before
 * they enter the text.
 */
#include "StatisticsMarkdown.h"

#include "NoteMarkdown.h"

#include <array>
#include <SvgChart.h>

using namespace Qt::StringLiterals;

namespace {

const std::array<const char*, 7> WEEKDAYS = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                             "Friday", "Saturday", "Sunday"};

std::string number(qint64 value)
{
    return SvgChart::number(value).toStdString();
}

// Counts of 5 and 7 give "You 5 · ChatGPT 7"; the callers add the parentheses.
std::string by_sender(const ExportStatistics::BySender& counts)
{
    return "You " + number(counts.user) + " · ChatGPT " + number(counts.assistant);
}

std::string time_of(const std::optional<LocalTimestamp>& time)
{
    return time ? time->formatted().toStdString() : std::string("none");
}

} // namespace

std::string StatisticsMarkdown::section(const ExportStatistics& statistics,
                                        const QStringList& files)
{
    std::string out = "## Statistics\n\n| Figure | Value |\n|---|---|\n";
    // Cells are written as they come, so a "|" in a name or value would split the row; the calls
    // below pass fixed words, numbers and times.
    const auto row = [&out](const std::string& name, const std::string& value) {
        out += "| " + name + " | " + value + " |\n";
    };
    row("Conversations", number(statistics.conversations));
    row("Messages", number(statistics.messages) + " (" + by_sender(statistics.senders) + ")");
    row("Words", number(statistics.words.total()) + " (" + by_sender(statistics.words) + ")");
    // The times as the list writes them; "@" is no markup.
    row("First conversation", time_of(statistics.first));
    row("Latest conversation", time_of(statistics.last));
    row("Images", number(statistics.images.total()) + " (sent " + number(statistics.images.user) +
                      " · received " + number(statistics.images.assistant) + ")");
    row("Canvas documents", number(statistics.canvas_documents));
    row("Voice messages", number(statistics.voice_messages));
    // The row appears only when something lacks a time; one nonzero count is enough, and the other
    // is then shown as zero.
    if (statistics.untimed.conversations > 0 || statistics.untimed.messages > 0) {
        row("Without a time", number(statistics.untimed.conversations) + " conversations, " +
                                  number(statistics.untimed.messages) + " messages");
    }

    out += "\n### Conversations and messages per month\n\n";
    if (statistics.months.empty()) {
        out += "No conversation or message shows a time.\n";
    } else {
        out += "| Month | Messages | Conversations |\n|---|--:|--:|\n";
        for (const auto& [key, counts] : statistics.months) {
            out += "| " + ExportStatistics::month_label(key).toStdString() + " | " +
                   number(counts.messages) + " | " + number(counts.conversations) + " |\n";
        }
    }

    out += "\n### Models\n\n";
    if (statistics.models.empty()) {
        out += "No answer names the model that wrote it.\n";
    } else {
        out += "| Model | Messages |\n|---|--:|\n";
        // Model names are data, not fixed text, so they are escaped here, unlike the month labels
        // above.
        for (const auto& [model, count] : statistics.models_by_count())
            out += "| " + NoteMarkdown::inline_text(model) + " | " + number(count) + " |\n";
    }

    out += "\n### Messages by weekday and hour\n\n| Weekday |";
    // Adds the columns "00" to "23". With the weekday that makes 25, and the separator row below
    // needs the same number for the table to be recognized.
    for (int hour = 0; hour < 24; ++hour)
        out += QString::asprintf(" %02d |", hour).toStdString();
    out += "\n|---|";
    for (int hour = 0; hour < 24; ++hour)
        out += "--:|";
    out += '\n';
    // Index 0 is Monday in both WEEKDAYS and weekday_hours, and each day must hold 24 counts to
    // fill the header's columns.
    for (std::size_t day = 0; day < WEEKDAYS.size(); ++day) {
        out += std::string("| ") + WEEKDAYS[day] + " |";
        for (const qint64 count : statistics.weekday_hours[day])
            out += " " + number(count) + " |";
        out += '\n';
    }

    out += "\n### Longest conversations\n\n";
    if (statistics.longest.empty())
        out += "No conversation holds a message.\n";
    // The printed number is the rank, while the link comes from the conversation's own list
    // position: the first entry with index 7 is written as item 1 and links to files[7]. value()
    // gives an empty destination for a position beyond the list.
    for (std::size_t i = 0; i < statistics.longest.size(); ++i) {
        const ExportStatistics::Conversation& conversation = statistics.longest[i];
        const auto position = static_cast<qsizetype>(conversation.index);
        // File names hold letters, digits, "-" and "_" only: no destination
        // needs escaping.
        out += std::to_string(i + 1) + ". [" + NoteMarkdown::inline_text(conversation.title) +
               "](" + files.value(position).toStdString() + ") — " + number(conversation.messages) +
               (conversation.messages == 1 ? " message\n" : " messages\n");
    }
    return out;
}
