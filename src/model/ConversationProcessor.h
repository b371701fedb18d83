#pragma once

#include "ConversationRecord.h"
#include "LocalTimestamp.h"

#include <optional>
#include <QString>
#include <QStringList>
#include <RecordView.h>
#include <string>
#include <string_view>
#include <vector>

// The message values of one conversation in reading order: views of values
// inside the record, valid as long as the record.
using MessageList = std::vector<RecordView>;

class ConversationProcessor final
{
public:
    ConversationProcessor() = delete;

    // Walks the tree of the conversation's "mapping" depth first, in
    // pre-order, from the first child with a message of the first root node
    // (no parent, has children). A node's children are its "children" ids;
    // in a mapping where no node has a filled "children" (exports since
    // 2026), they are the nodes whose "parent" names it, in mapping order.
    static MessageList get_messages(RecordView conversation);

    // The id of the node where the walk of the tree begins, if any. The view
    // points into `mapping`.
    static std::optional<std::string_view> _find_root_node(RecordView mapping);
    // Every node is visited once, however ids repeat or cycle; ids that are
    // no key of `mapping` are passed over. No recursion, so any depth.
    static MessageList _traverse_messages(std::string_view start_node_id, RecordView mapping);

    // The texts of all messages in list order, joined by single spaces.
    static std::string get_content_text(RecordView conversation);

    // "%d/%m/%Y @ %H:%M:%S", or empty text. An empty view stands for no value.
    static QString format_timestamp(RecordView value);

    // The time a conversation's list entry shows (the first filled of
    // "create_time" and "inserted_at"), and the time a message's header
    // shows (the first filled of "create_time" and "timestamp"); nothing
    // where the title or the header shows none.
    static std::optional<LocalTimestamp> conversation_time(RecordView conversation);
    static std::optional<LocalTimestamp> message_time(RecordView message);
    // The members those times are read from, or no value.
    static RecordView conversation_time_value(RecordView conversation);
    static RecordView message_time_value(RecordView message);

    static QString generate_title(RecordView conversation);
    // generate_title of each, in list order: the entries' texts of a list.
    static QStringList generate_titles(const ConversationList& conversations);
    // The title that generate_title begins with, without the time it appends:
    // for writers that keep the time apart (a note's front matter).
    static QString title_text(RecordView conversation);

    // "user", "assistant" or "unknown".
    static QString get_message_sender(RecordView message);
    static QString get_message_timestamp(RecordView message);
};
