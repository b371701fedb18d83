#pragma once

#include "ChunkSource.h"
#include "ConversationRecord.h"
#include "ExportDocument.h"

#include <cstddef>
#include <vector>

// The conversations of a parsed export that hold text, newest first.
struct SelectedConversations
{
    ConversationList conversations;
    // Where each of `conversations` stands in the top-level array, from 1 (1
    // for a single object), for messages that name a conversation.
    std::vector<std::size_t> numbers;
    // The top-level value was one conversation object rather than an array.
    bool single_object = false;
};

class ConversationSelector final
{
public:
    ConversationSelector() = delete;

    // Filters the whole top-level array with has_meaningful_content, then sorts
    // the kept records by sort key, greatest first, equal keys in file order.
    // A single top-level object is kept when it holds text. Throws
    // ExportLoadError (a record of the wrong kind, keys that cannot be
    // compared, a top-level value of another kind) or ExportLoadInterrupted.
    static SelectedConversations select(const ExportDocumentPtr& document,
                                        const StopRequest& should_stop = {});
};
