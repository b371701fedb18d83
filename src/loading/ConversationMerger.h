#pragma once

#include "ChunkSource.h"
#include "ConversationRecord.h"
#include "ConversationSelector.h"

#include <cstddef>
#include <optional>
#include <QString>
#include <RecordView.h>
#include <string_view>
#include <vector>

// Joins the conversations of several sources (exports opened together, the
// parts of one account archive) into one list, newest first, in which each
// conversation stands once.
//
// Each source comes already selected (ConversationSelector) and checked on
// its own, so every source fails exactly as it would alone. The copies are
// matched by identity among all of them, those without text included; of
// two, the one with the later update time stays, on equal times the one from
// the later source (a later place in the same source when one source holds
// both). Only the winner's text counts: the newest copy is what the
// conversation has become, so one whose newest copy holds no text is left
// out as that source alone would leave it, even where an older copy has
// some, and an older copy without text never hides a newer one with text.
// Conversations without an identity are kept from every source that gives
// them text.
class ConversationMerger final
{
public:
    ConversationMerger() = delete;

    struct Source
    {
        // How messages name the source: its path, or the part of an archive.
        QString name;
        // With the records without text (TextlessRecords::REPORT), which
        // point into documents that outlive the merge.
        SelectedConversations selected;
    };

    struct Merged
    {
        // Newest first by sort key; equal keys in source order, then in the
        // order of each source's file.
        ConversationList conversations;
        // The index in the sources of each of `conversations`.
        std::vector<std::size_t> sources;
    };

    // `sources` in the order the user gave them (an archive's parts in their
    // order). Throws ExportLoadError when the sort keys of the kept
    // conversations cannot be compared across sources, or
    // ExportLoadInterrupted when `should_stop` says so.
    static Merged merge(const std::vector<Source>& sources, const StopRequest& should_stop = {});

    // The identity of a conversation across exports: its "id" when that is a
    // text that is not empty, else its "conversation_id" on the same terms;
    // nothing otherwise. Ids of other kinds (numbers, objects) match nothing,
    // so a record whose identity is in doubt is never dropped for another.
    // Both members name the same thing (exports write both with one value),
    // so an "id" matches a "conversation_id" of the same text.
    static std::optional<std::string_view> identity(RecordView conversation);

    // Negative, zero or positive as the "update_time" of `a` is earlier than,
    // equal to or later than that of `b`. Only a number is a time (compared
    // by exact value); absent, null, a boolean, a text or anything else is an
    // unknown time, earlier than every number and equal to another unknown
    // time, so that a copy with a known time wins over one without, and two
    // copies without fall to the source order.
    static int compare_update_times(RecordView a, RecordView b);
};
