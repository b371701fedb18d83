#pragma once

#include "ConversationProcessor.h"
#include "PageItem.h"

#include <optional>
#include <RecordView.h>
#include <vector>

// Where the message list passes from one alternative of a branch to the next.
// The walk of the tree lists every child of a node with several children (an
// edited prompt, a regenerated answer) one whole branch after the other; this
// finds, for each such child, the stretch of the list its branch fills, and
// marks the first message of it that the page shows as "version k of n"
// among the alternatives that show anything. The alternative whose branch
// holds the conversation's "current_node" is the one ChatGPT showed last.
//
// The tree is read by the same rules as the walk of ConversationProcessor;
// should the messages found here differ from the list given, nothing is
// marked.
class MessageBranches final
{
public:
    // `messages` is get_messages of `conversation`; `shown[i]` whether the
    // page shows anything of messages[i].
    MessageBranches(RecordView conversation, const MessageList& messages,
                    const std::vector<bool>& shown);
    Q_DISABLE_COPY_MOVE(MessageBranches)

    // Whether messages[i] is the first message of an alternative, where what
    // the page folds together must end.
    bool starts_alternative(std::size_t i) const { return i < m_starts.size() && m_starts[i]; }
    // The mark of the alternative whose first shown message is messages[i].
    std::optional<BranchMark> mark(std::size_t i) const;

private:
    std::vector<bool> m_starts;
    std::vector<std::optional<BranchMark>> m_marks;
};
