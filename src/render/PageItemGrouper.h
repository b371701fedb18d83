#pragma once

#include "ConversationProcessor.h"
#include "PageItem.h"

#include <RecordView.h>

// Groups the message list into what the page shows, in order:
//   - each message ChatGPT showed as a block of its own, with its images,
//     recordings and attachments;
//   - reasoning ("thoughts" messages, the tool work between them, and the
//     "reasoning_recap" that closes them) as one fold under the recap;
//   - each run of consecutive tool traffic (calls to tools, their replies,
//     hidden messages that hold text) as one fold, with what the tools made
//     after it: the images of replies that were shown, and a card for each
//     canvas document a call created or edited (CanvasReplay);
//   - an error of the system as a note.
// No fold or run reaches across the start of a branch's alternative, and the
// first item of each alternative carries its BranchMark (MessageBranches).
//
// The items hold the messages' text as the page uses it (citation markers
// rewritten), so every form of the page, HTML or other, writes the same
// conversation. Which images, recordings and attachments the export holds is
// not known here: a writer drops what it finds no file for.
class PageItemGrouper final
{
public:
    PageItemGrouper() = delete;

    // `messages` is get_messages of `conversation`.
    static PageItems group(RecordView conversation, const MessageList& messages);
};
