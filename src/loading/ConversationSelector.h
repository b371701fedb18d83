#pragma once

#include "ChunkSource.h"
#include "ConversationRecord.h"
#include "ExportParsing.h"
#include "RecordDocument.h"

#include <cstddef>
#include <RecordView.h>
#include <vector>

// A record of a parsed export that holds no text, with its place in the
// top-level array (from 1).
struct TextlessRecord
{
    RecordView record;
    std::size_t number;
};

// The conversations of a parsed export that hold text, newest first.
struct SelectedConversations
{
    ConversationList conversations;
    // Where each of `conversations` stands in the top-level array, from 1 (1
    // for a single object), for messages that name a conversation.
    std::vector<std::size_t> numbers;
    // The top-level value was one conversation object rather than an array.
    bool single_object = false;
    // The records left out for holding no text, in file order, when asked
    // for (TextlessRecords::REPORT); they point into the document, which the
    // caller keeps. A merge of several sources needs them: the newest copy
    // of a conversation decides, and when it holds no text the conversation
    // is not shown, however much text an older copy has.
    std::vector<TextlessRecord> textless;
};

enum class TextlessRecords
{
    FORGET,
    REPORT,
};

class ConversationSelector final
{
public:
    ConversationSelector() = delete;

    // Filters the whole top-level array with has_meaningful_content, then sorts
    // the kept records by sort key, greatest first, equal keys in file order.
    // A single top-level object is kept when it holds text. The records
    // without text are listed in `textless` with REPORT. Throws
    // ExportLoadError (a record of the wrong kind, keys that cannot be
    // compared, a top-level value of another kind) or ExportLoadInterrupted;
    // the checks are the same either way.
    static SelectedConversations select(const RecordDocumentPtr& document,
                                        const StopRequest& should_stop = {},
                                        TextlessRecords textless = TextlessRecords::FORGET);
};
