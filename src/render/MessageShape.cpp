#include "MessageShape.h"

MessageShape::MessageShape(RecordView message, std::string_view text)
{
    // Each page reads the shape of every message: the members are taken in
    // one pass over each object, not looked up one by one. An object's keys
    // are unique, so the pass meets each name once at most.
    RecordView author;
    RecordView content;
    RecordView metadata;
    RecordView recipient;
    for (const RecordMember member : message.members()) {
        if (member.key == "author")
            author = member.value;
        else if (member.key == "content")
            content = member.value;
        else if (member.key == "metadata")
            metadata = member.value;
        else if (member.key == "recipient")
            recipient = member.value;
    }
    for (const RecordMember member : author.members()) {
        if (member.key == "role")
            m_role = member.value.as_string();
        else if (member.key == "name")
            m_author_name = member.value.as_string();
    }
    m_content_type = content.find("content_type").as_string();
    for (const RecordMember member : metadata.members()) {
        if (member.key == "is_visually_hidden_from_conversation")
            m_hidden = member.value.if_bool().value_or(false);
        else if (member.key == "is_thinking_preamble_message")
            m_preamble = member.value.if_bool().value_or(false);
    }
    const std::string_view recipient_text = recipient.as_string();
    if (m_role == "assistant" && recipient_text != "all")
        m_recipient = recipient_text;

    if (m_content_type == "thoughts")
        m_kind = Kind::THOUGHTS;
    else if (m_content_type == "reasoning_recap")
        m_kind = Kind::RECAP;
    else if (is_call() || m_role == "tool" || (m_hidden && !text.empty()))
        m_kind = Kind::TOOL;
    else if (is_error())
        m_kind = Kind::ERROR;
}

std::string_view MessageShape::tool_name() const
{
    if (is_call())
        return m_recipient;
    // A reply whose author has no name gives empty text, as does any message that is neither call
    // nor reply.
    return m_role == "tool" ? m_author_name : std::string_view();
}
