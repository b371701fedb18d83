#include "ConversationMerger.h"

#include "ExportLoadError.h"
#include "SortKeyOrder.h"
#include "TextRules.h"

#include <algorithm>
#include <unordered_map>

namespace {

struct Entry
{
    RecordView value;
    // The handle of a copy that holds text; a copy without text has none
    // and, when it wins, takes its conversation out of the list.
    const ConversationRecord* record;
    RecordView key; // the sort key of a copy with text
    std::size_t source;
    std::size_t number; // place in the source's top-level array, from 1
    bool dropped = false;
};

// Whether `a` stands later than `b` in the user's order of sources and files.
bool placed_later(const Entry& a, const Entry& b)
{
    return a.source != b.source ? a.source > b.source : a.number > b.number;
}

// Marks every copy but one of each identity as dropped.
void drop_older_copies(std::vector<Entry>& entries, const StopRequest& should_stop)
{
    std::unordered_map<std::string_view, std::size_t> kept_by_identity;
    kept_by_identity.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (should_stop && (i & 1023) == 0 && should_stop())
            throw ExportLoadInterrupted();
        Entry& candidate = entries[i];
        const std::optional<std::string_view> identity =
            ConversationMerger::identity(candidate.value);
        if (!identity)
            continue;
        const auto [found, inserted] = kept_by_identity.try_emplace(*identity, i);
        if (inserted)
            continue;
        Entry& kept = entries[found->second];
        const int order = ConversationMerger::compare_update_times(candidate.value, kept.value);
        if (order > 0 || (order == 0 && placed_later(candidate, kept))) {
            kept.dropped = true;
            found->second = i;
        } else {
            candidate.dropped = true;
        }
    }
}

QString described(const Entry& entry, const std::vector<ConversationMerger::Source>& sources)
{
    return QStringLiteral("conversation number %1 of %2 (%3)")
        .arg(entry.number)
        .arg(sources[entry.source].name, SortKeyOrder::kind_name(entry.key));
}

ExportLoadError incomparable(const Entry& a, const Entry& b,
                             const std::vector<ConversationMerger::Source>& sources,
                             const QString& detail)
{
    const Entry& first = placed_later(a, b) ? b : a;
    const Entry& second = placed_later(a, b) ? a : b;
    return ExportLoadError::described(
        QStringLiteral("the sort keys of %1 and %2 cannot be compared%3")
            .arg(described(first, sources), described(second, sources), detail));
}

// Each source's keys are of one class already (or the source holds one
// record); the sources must agree with each other as well.
void check_key_classes(const std::vector<Entry*>& kept,
                       const std::vector<ConversationMerger::Source>& sources)
{
    if (kept.size() < 2)
        return;
    const SortKeyOrder::KeyClass first_class = SortKeyOrder::key_class(kept.front()->key);
    if (first_class == SortKeyOrder::KeyClass::NONE)
        throw incomparable(*kept[0], *kept[1], sources, {});
    for (std::size_t i = 1; i < kept.size(); ++i)
        if (SortKeyOrder::key_class(kept[i]->key) != first_class)
            throw incomparable(*kept[0], *kept[i], sources, {});
}

} // namespace

std::optional<std::string_view> ConversationMerger::identity(RecordView conversation)
{
    for (const std::string_view name :
         {std::string_view("id"), std::string_view("conversation_id")})
        if (const std::optional<std::string_view> text =
                TextRules::member(conversation, name).if_string();
            text && !text->empty())
            return text;
    return std::nullopt;
}

int ConversationMerger::compare_update_times(RecordView a, RecordView b)
{
    // A missing time reads as null: unknown, as a null one.
    const RecordView time_a = TextRules::member(a, "update_time");
    const RecordView time_b = TextRules::member(b, "update_time");
    const bool known_a = time_a.is_number(), known_b = time_b.is_number();
    if (known_a && known_b)
        return SortKeyOrder::compare(time_a, time_b);
    return static_cast<int>(known_a) - static_cast<int>(known_b);
}

ConversationMerger::Merged ConversationMerger::merge(const std::vector<Source>& sources,
                                                     const StopRequest& should_stop)
{
    std::vector<Entry> entries;
    std::size_t total = 0;
    for (const Source& source : sources)
        total += source.selected.conversations.size() + source.selected.textless.size();
    entries.reserve(total);
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const SelectedConversations& selected = sources[s].selected;
        for (std::size_t i = 0; i < selected.conversations.size(); ++i) {
            const ConversationRecord& record = selected.conversations[i];
            const std::size_t number = i < selected.numbers.size() ? selected.numbers[i] : i + 1;
            entries.push_back(
                {record.value(), &record, SortKeyOrder::sort_key(record.value()), s, number});
        }
        // A copy without text and without identity hides nothing.
        for (const TextlessRecord& textless : selected.textless)
            if (identity(textless.record))
                entries.push_back({textless.record, nullptr, RecordView(), s, textless.number});
    }
    drop_older_copies(entries, should_stop);

    // In source order, each source newest first with equal keys in file
    // order: a stable sort then leaves equal keys in source order, then in
    // file order.
    std::vector<Entry*> kept;
    kept.reserve(entries.size());
    for (Entry& entry : entries)
        if (!entry.dropped && entry.record != nullptr)
            kept.push_back(&entry);
    if (should_stop && should_stop())
        throw ExportLoadInterrupted();
    check_key_classes(kept, sources);
    std::stable_sort(kept.begin(), kept.end(), [&sources](const Entry* a, const Entry* b) {
        try {
            return SortKeyOrder::compare(a->key, b->key) > 0; // newest first
        } catch (const IncomparableKeys& error) {
            const bool in_order = !placed_later(*a, *b);
            throw incomparable(*a, *b, sources,
                               QStringLiteral(": their arrays hold %1 and %2 at the same place")
                                   .arg(in_order ? error.first_kind : error.second_kind,
                                        in_order ? error.second_kind : error.first_kind));
        }
    });

    Merged merged;
    merged.conversations.reserve(kept.size());
    merged.sources.reserve(kept.size());
    for (const Entry* entry : kept) {
        merged.conversations.push_back(*entry->record);
        merged.sources.push_back(entry->source);
    }
    return merged;
}
