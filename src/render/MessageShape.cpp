/*
 * Sorts a message into one of the page's kinds from its author, content type, recipient and
 * metadata flags. The constructor first gathers these members, then chooses the kind, since
 * is_call() and is_error() read the fields set before. What it keeps are views into the message's
 * JSON, which must therefore outlive the shape.
 */
#include "MessageShape.h"

#include "TextRules.h"

#include <boost/json/value.hpp>

namespace {

std::string_view text_of(const boost::json::value* value)
{
    if (value == nullptr || !value->is_string())
        return {};
    const boost::json::string& text = value->get_string();
    return {text.data(), text.size()};
}

} // namespace

MessageShape::MessageShape(const boost::json::value& message, std::string_view text)
{
    // Each page reads the shape of every message: the members are taken in
    // one pass over each object, not looked up one by one; the first of a
    // name counts, as for a look-up.
    const boost::json::value* author = nullptr;
    const boost::json::value* content = nullptr;
    const boost::json::value* metadata = nullptr;
    const boost::json::value* recipient = nullptr;
    if (message.is_object()) {
        for (const auto& [key, value] : message.get_object()) {
            const auto take = [&value](const boost::json::value*& member) {
                if (member == nullptr)
                    member = &value;
            };
            if (key == "author")
                take(author);
            else if (key == "content")
                take(content);
            else if (key == "metadata")
                take(metadata);
            else if (key == "recipient")
                take(recipient);
        }
    }
    if (author != nullptr && author->is_object()) {
        const boost::json::object& fields = author->get_object();
        m_role = text_of(fields.if_contains("role"));
        m_author_name = text_of(fields.if_contains("name"));
    }
    m_content_type = text_of(TextRules::member(content, "content_type"));
    if (metadata != nullptr && metadata->is_object()) {
        bool hidden_seen = false;
        bool preamble_seen = false;
        for (const auto& [key, value] : metadata->get_object()) {
            // Only a JSON true sets a flag; the text "true" or the number 1 counts as false.
            const bool set = value.is_bool() && value.get_bool();
            if (key == "is_visually_hidden_from_conversation" && !hidden_seen) {
                m_hidden = set;
                hidden_seen = true;
            } else if (key == "is_thinking_preamble_message" && !preamble_seen) {
                m_preamble = set;
                preamble_seen = true;
            }
        }
    }
    // An assistant message with no recipient, or one that is not text, leaves this empty and so is
    // no call.
    if (m_role == "assistant" && text_of(recipient) != "all")
        m_recipient = text_of(recipient);

    // The order decides where several tests fit: hidden thoughts stay THOUGHTS, and a tool's
    // system_error is TOOL, not ERROR. A hidden message without text is not folded as TOOL on that
    // account.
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
