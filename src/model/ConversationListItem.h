#pragma once

#include "ConversationRecord.h"

#include <QListWidgetItem>

// The conversation list's entry for one conversation: its text is the
// conversation's title, computed once when the entry is made.
class ConversationListItem final : public QListWidgetItem
{
public:
    explicit ConversationListItem(const ConversationRecord& conversation);
    // For callers that computed the title already (the search computes titles
    // of many records at once); `title` must be generate_title of the record.
    ConversationListItem(const ConversationRecord& conversation, const QString& title);

    const ConversationRecord conversation;
};
