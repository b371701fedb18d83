#pragma once

#include <ExportStatistics.h>
#include <QStringList>
#include <string>

// The figures of the statistics page as Markdown tables, for the index of an
// exported folder of notes: the totals, conversations and messages per month,
// the models, the messages by weekday and hour, and the longest conversations
// linking their notes. Titles and model names are escaped as the notes escape
// text (NoteMarkdown::inline_text), so a "|" never breaks a table.
class StatisticsMarkdown final
{
public:
    StatisticsMarkdown() = delete;

    // A section headed "Statistics" at level 2; `files` are the notes' file
    // names in list order.
    static std::string section(const ExportStatistics& statistics, const QStringList& files);
};
