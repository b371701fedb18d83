#pragma once

#include "ExportStatistics.h"

#include <ConversationRecord.h>
#include <RecordView.h>

// Takes the figures of a conversation list. A message counts when it is an
// entry of its conversation's message list (every branch, as the page walks
// it), its extracted text is not empty, its author's role is "user" or
// "assistant", its "recipient" is absent, null or "all" (a message addressed
// to a tool is a call, not an answer), it is not marked
// "metadata.is_visually_hidden_from_conversation": true, and its content
// type is not "thoughts" or "reasoning_recap" (the model's thinking, which
// the page shows as text but nobody wrote to anyone).
class StatisticsCalculator final
{
public:
    StatisticsCalculator() = delete;

    // The figures of `conversations`, the list in its order (newest first).
    // The records are read on the global thread pool, side by side; the call
    // returns once all are done, and the calling thread takes part. Nothing
    // is written into the records.
    static ExportStatistics calculate(const ConversationList& conversations);

    // Whether one message value counts.
    static bool is_counted(RecordView message);
};
