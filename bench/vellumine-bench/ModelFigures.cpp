// The conversation model over every kept record of the export: the message
// walk, the content text the search reads, and the list titles.

#include "Figures.h"

#include <ConversationProcessor.h>
#include <TextRules.h>

// One untimed pass counts messages and sums text bytes for the table, then three timed passes each
// repeat a single ConversationProcessor call over the whole list. Each timed pass becomes a row in
// milliseconds, and the summed text becomes a size row in MB.
void add_model_figures(const BenchInput& input, Table& table)
{
    const ConversationList& conversations = input.conversations;
    std::size_t messages = 0;
    double text_bytes = 0;
    // Kept outside time_runs, so no row includes its cost.
    for (const ConversationRecord& record : conversations) {
        messages += ConversationProcessor::get_messages(record.value()).size();
        // Summed as a double because megabytes() divides by 1e6: 2,500,000 bytes become 2.5 MB.
        text_bytes +=
            static_cast<double>(ConversationProcessor::get_content_text(record.value()).size());
    }
    const std::string over_all = format("all %zu conversations", conversations.size());

    table.add({input.label, "get_messages",
               time_runs(input.runs,
                         [&] {
                             std::size_t count = 0;
                             for (const ConversationRecord& record : conversations)
                                 count +=
                                     ConversationProcessor::get_messages(record.value()).size();
                             // Handing the total out of the lambda gives the results of the timed
                             // calls a use beyond the loop.
                             bench_sink = count;
                         }),
               "ms", format("%s, %zu messages", over_all.c_str(), messages)});
    table.add({input.label, "get_content_text",
               time_runs(input.runs,
                         [&] {
                             std::size_t bytes = 0;
                             for (const ConversationRecord& record : conversations)
                                 bytes +=
                                     ConversationProcessor::get_content_text(record.value()).size();
                             bench_sink = bytes;
                         }),
               "ms", over_all});
    // A size, not a timing, so the sum from the first pass goes in as a single value.
    table.add({input.label, "content text (get_content_text)", Stats::single(megabytes(text_bytes)),
               "MB", "UTF-8, summed over all conversations"});
    table.add({input.label, "generate_title",
               time_runs(input.runs,
                         [&] {
                             // Titles are QStrings, so this adds up UTF-16 code units, not bytes;
                             // the sum goes only to bench_sink and no row shows it.
                             qsizetype length = 0;
                             for (const ConversationRecord& record : conversations)
                                 length +=
                                     ConversationProcessor::generate_title(record.value()).size();
                             bench_sink = static_cast<std::size_t>(length);
                         }),
               "ms", over_all});
}
