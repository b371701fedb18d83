/*
 * Turns a list of conversation records into one set of figures. The list is cut into runs of
 * neighbouring records, each run is read on a thread pool into a Partial of its own, and the
 * calling thread then merges the partials in list order. For each message a MessageView gathers
 * the needed members, the cheap rules are tested next, and the text is extracted last. The counts
 * per conversation are kept beside the partials, because the longest conversations can only be
 * ranked once all runs are done.
 */
#include "StatisticsCalculator.h"

#include <algorithm>
#include <ConversationProcessor.h>
#include <LocalTimeCache.h>
#include <map>
#include <MessageExtractor.h>
#include <MessageImages.h>
#include <optional>
#include <QtConcurrent/QtConcurrentMap>
#include <QThreadPool>
#include <string_view>
#include <TextRules.h>
#include <vector>

namespace {

// Runs of neighbouring records per thread, and the longest run.
constexpr std::size_t RUNS_PER_THREAD = 8;
constexpr std::size_t LONGEST_RUN = 64;

// TOOL is kept apart from OTHER because images in tool messages count as received, although the
// messages themselves do not count.
enum class Role
{
    USER,
    ASSISTANT,
    TOOL,
    OTHER
};

bool is_text(RecordView value, std::string_view text)
{
    return value.if_string() == text;
}

// The members of one message that the figures read, found in one pass over
// the message, one over its "metadata" and one over its "content": looked up
// one by one, each would walk the same members again.
struct MessageView
{
    Role role = Role::OTHER;
    RecordView recipient;
    RecordView hidden;
    RecordView model_slug;
    RecordView canvas_document;
    RecordView content_type;
    RecordView parts;

    // A member that the message lacks leaves its view at the default. Should a key come twice, the
    // later value replaces the earlier one.
    explicit MessageView(RecordView message)
    {
        // These are only remembered in the first pass and opened after it, so the order of the
        // members in the record does not matter.
        RecordView author;
        RecordView metadata;
        RecordView content;
        for (const RecordMember member : message.members()) {
            if (member.key == "author")
                author = member.value;
            else if (member.key == "recipient")
                recipient = member.value;
            else if (member.key == "metadata")
                metadata = member.value;
            else if (member.key == "content")
                content = member.value;
        }
        // A name that matches none of the three, an empty one included, gives OTHER.
        const std::string_view role_name = author.find("role").as_string();
        role = role_name == "user"        ? Role::USER
               : role_name == "assistant" ? Role::ASSISTANT
               : role_name == "tool"      ? Role::TOOL
                                          : Role::OTHER;
        // members() of anything but an object is empty.
        for (const RecordMember member : metadata.members()) {
            if (member.key == "is_visually_hidden_from_conversation")
                hidden = member.value;
            else if (member.key == "model_slug")
                model_slug = member.value;
            else if (member.key == "canvas")
                canvas_document = member.value.find("textdoc_id");
        }
        for (const RecordMember member : content.members()) {
            if (member.key == "content_type")
                content_type = member.value;
            else if (member.key == "parts")
                parts = member.value;
        }
    }

    // Every rule of a counted message but the text, which costs the most to
    // find and so is looked for last.
    bool counts_apart_from_text() const
    {
        if (role != Role::USER && role != Role::ASSISTANT)
            return false;
        // An absent recipient reads as null.
        if (!recipient.is_null() && !is_text(recipient, "all"))
            return false;
        // Only a true hides the message; where if_bool gives no value, the message stays in.
        if (hidden.if_bool().value_or(false))
            return false;
        return !is_text(content_type, "thoughts") && !is_text(content_type, "reasoning_recap");
    }

    // One matching part is enough, so a message with several spoken parts is still one voice
    // message.
    bool has_part_of_type(std::string_view type) const
    {
        const auto elements = parts.elements();
        return std::any_of(elements.begin(), elements.end(), [type](RecordView part) {
            return is_text(part.find("content_type"), type);
        });
    }
};

// Adds `item` to `seen` unless it is there. The lists are one
// conversation's and short.
void add_distinct(std::vector<std::string_view>& seen, std::string_view item)
{
    if (std::find(seen.begin(), seen.end(), item) == seen.end())
        seen.push_back(item);
}

// The index is the position in the whole list, not in the run, so entries from different runs can
// be compared on equal times.
struct TimeAt
{
    LocalTimestamp time;
    std::size_t index = 0;
};

// The figures of one run of records, merged into the whole in run order.
struct Partial
{
    // The conversations, models, first, last and longest of these figures stay at their defaults
    // and merge does not read them. Model counts and times travel in the members below, and
    // calculate fills in the rest.
    ExportStatistics figures;
    // Views into the records, which outlive the calculation.
    std::map<std::string_view, qint64> models;
    std::optional<TimeAt> first;
    std::optional<TimeAt> last;
    // Each run has its own cache, so threads never share one.
    LocalTimeCache times;
};

// Earlier times, and for equal times the earlier entry of the list, win; so
// the outcome does not depend on how the records were divided into runs.
void keep_first(std::optional<TimeAt>& kept, const TimeAt& candidate)
{
    if (!kept || candidate.time < kept->time ||
        (candidate.time == kept->time && candidate.index < kept->index))
        kept = candidate;
}

// On equal times the lower index wins here too, not the higher one: of entries 3 and 70 with the
// same latest time, 3 is kept whichever is seen first.
void keep_last(std::optional<TimeAt>& kept, const TimeAt& candidate)
{
    if (!kept || candidate.time > kept->time ||
        (candidate.time == kept->time && candidate.index < kept->index))
        kept = candidate;
}

// Adds one conversation to `partial` and gives its number of counted messages.
qint64 take_conversation(RecordView conversation, std::size_t index, Partial& partial)
{
    ExportStatistics& figures = partial.figures;
    if (const std::optional<LocalTimestamp> time =
            partial.times.read(ConversationProcessor::conversation_time_value(conversation))) {
        // March 2024 gives the key 2024 * 12 + 2 = 24290. Conversations and messages share the
        // map, so an entry may hold only one of the two counts.
        ++figures.months[ExportStatistics::month_key(time->year, time->month)].conversations;
        keep_first(partial.first, {*time, index});
        keep_last(partial.last, {*time, index});
    } else {
        ++figures.untimed.conversations;
    }

    // These lists live for one conversation: a file met twice in it counts once, and the same file
    // in two conversations counts twice.
    std::vector<std::string_view> user_images;
    std::vector<std::string_view> assistant_images;
    std::vector<std::string_view> canvas_documents;
    qint64 counted = 0;
    for (const RecordView message : ConversationProcessor::get_messages(conversation)) {
        if (!message.is_object())
            continue;
        const MessageView view(message);
        // Images and canvas documents are taken before the counting rules, so a hidden message or
        // one without text still adds to them.
        if (view.role != Role::OTHER && view.parts) {
            std::vector<std::string_view>& images =
                view.role == Role::USER ? user_images : assistant_images;
            for (const std::string_view file_id : MessageImages::file_ids_of_parts(view.parts))
                add_distinct(images, file_id);
        }
        if (const std::string_view document = view.canvas_document.as_string(); !document.empty())
            add_distinct(canvas_documents, document);

        if (!view.counts_apart_from_text())
            continue;
        const std::string_view text = MessageExtractor::extract_text(message);
        if (text.empty())
            continue;
        ++counted;
        // Only user and assistant messages get this far, so anything not from the user is an
        // answer.
        const bool from_user = view.role == Role::USER;
        ++(from_user ? figures.senders.user : figures.senders.assistant);
        (from_user ? figures.words.user : figures.words.assistant) +=
            static_cast<qint64>(TextRules::word_count(text));
        if (view.has_part_of_type("audio_transcription"))
            ++figures.voice_messages;
        if (!from_user) {
            if (const std::string_view model = view.model_slug.as_string(); !model.empty())
                ++partial.models[model];
        }
        // Each counted message lands either in one month and one weekday cell or in untimed. The
        // cells plus the untimed messages therefore add up to the messages in all.
        if (const std::optional<LocalTimestamp> time =
                partial.times.read(ConversationProcessor::message_time_value(message))) {
            ++figures.months[ExportStatistics::month_key(time->year, time->month)].messages;
            // The array is indexed without a check, so weekday() must give 1 for Monday to 7 for
            // Sunday, and the hour 0 to 23. Sunday lands in row 6.
            ++figures.weekday_hours[static_cast<std::size_t>(time->weekday() - 1)]
                                   [static_cast<std::size_t>(time->hour)];
        } else {
            ++figures.untimed.messages;
        }
    }
    figures.messages += counted;
    figures.images.user += static_cast<qint64>(user_images.size());
    figures.images.assistant += static_cast<qint64>(assistant_images.size());
    figures.canvas_documents += static_cast<qint64>(canvas_documents.size());
    return counted;
}

void add_counts(ExportStatistics::Counts& into, const ExportStatistics::Counts& from)
{
    into.conversations += from.conversations;
    into.messages += from.messages;
}

void add_by_sender(ExportStatistics::BySender& into, const ExportStatistics::BySender& from)
{
    into.user += from.user;
    into.assistant += from.assistant;
}

// Adds one partial to the whole. A new figure that take_conversation fills must be added here as
// well, or it is lost. The total of conversations is left alone, since calculate sets it from the
// list's size.
void merge(ExportStatistics& into, std::map<std::string_view, qint64>& models,
           std::optional<TimeAt>& first, std::optional<TimeAt>& last, const Partial& from)
{
    const ExportStatistics& figures = from.figures;
    into.messages += figures.messages;
    add_by_sender(into.senders, figures.senders);
    for (const auto& [key, counts] : figures.months)
        add_counts(into.months[key], counts);
    for (std::size_t day = 0; day < into.weekday_hours.size(); ++day) {
        for (std::size_t hour = 0; hour < into.weekday_hours[day].size(); ++hour)
            into.weekday_hours[day][hour] += figures.weekday_hours[day][hour];
    }
    add_counts(into.untimed, figures.untimed);
    add_by_sender(into.words, figures.words);
    add_by_sender(into.images, figures.images);
    into.canvas_documents += figures.canvas_documents;
    into.voice_messages += figures.voice_messages;
    // Keys compare by their text, so the same slug read from different records adds up under one
    // key.
    for (const auto& [model, count] : from.models)
        models[model] += count;
    if (from.first)
        keep_first(first, *from.first);
    if (from.last)
        keep_last(last, *from.last);
}

// Covers the records from begin up to but not including end.
struct Run
{
    std::size_t begin = 0;
    std::size_t end = 0;
    Partial partial;
};

} // namespace

// Applies the same tests in the same order as take_conversation, so a change to the rules of one
// must be made in the other.
bool StatisticsCalculator::is_counted(RecordView message)
{
    return message.is_object() && MessageView(message).counts_apart_from_text() &&
           !MessageExtractor::extract_text(message).empty();
}

ExportStatistics StatisticsCalculator::calculate(const ConversationList& conversations)
{
    // Records are immutable and the model keeps no state, so runs of records
    // are taken side by side; each run and each element of `counted` is
    // written by one thread only.
    std::vector<qint64> counted(conversations.size(), 0);
    // The lower bound of 1 keeps the divisor below from being zero, and a negative thread count
    // from turning into a huge unsigned number.
    const std::size_t threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    // With 8 threads the divisor is 64: 1000 conversations give runs of 15, 10 give 0 and so are
    // raised to 1, and 100000 give 1562, cut to 64. A length of 0 would keep the loop below from
    // ever moving on.
    const std::size_t run_length =
        std::clamp<std::size_t>(conversations.size() / (threads * RUNS_PER_THREAD), 1, LONGEST_RUN);
    std::vector<Run> runs;
    for (std::size_t at = 0; at < conversations.size(); at += run_length)
        runs.push_back({at, std::min(at + run_length, conversations.size()), {}});
    // Both vectors have their full size before the threads start, so no element moves while
    // another thread writes.
    QtConcurrent::blockingMap(runs, [&conversations, &counted](Run& run) {
        for (std::size_t i = run.begin; i < run.end; ++i)
            counted[i] = take_conversation(conversations[i].value(), i, run.partial);
    });

    ExportStatistics statistics;
    statistics.conversations = static_cast<qint64>(conversations.size());
    std::map<std::string_view, qint64> models;
    std::optional<TimeAt> first;
    std::optional<TimeAt> last;
    for (const Run& run : runs)
        merge(statistics, models, first, last, run.partial);
    // Adding rather than assigning keeps the sum right should two slugs convert to the same
    // string.
    for (const auto& [model, count] : models)
        statistics.models[TextRules::to_qstring(model)] += count;
    if (first)
        statistics.first = first->time;
    if (last)
        statistics.last = last->time;

    // Positions are sorted instead of conversations. Those without a counted message are left out,
    // so the list of the longest may be shorter than its limit or empty.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < counted.size(); ++i) {
        if (counted[i] > 0)
            order.push_back(i);
    }
    const std::size_t kept = std::min(order.size(), ExportStatistics::LONGEST_COUNT);
    // Counts of 3, 0, 7 and 3 give the order 2, 0, 3. The comparison of positions is needed
    // because partial_sort does not keep equal elements in their order.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&counted](std::size_t a, std::size_t b) {
                          return counted[a] != counted[b] ? counted[a] > counted[b] : a < b;
                      });
    // Titles are generated only for the few conversations that are kept.
    for (std::size_t i = 0; i < kept; ++i) {
        const std::size_t index = order[i];
        statistics.longest.push_back(
            {index, ConversationProcessor::generate_title(conversations[index].value()),
             counted[index]});
    }
    return statistics;
}
