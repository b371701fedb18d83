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
    const boost::json::value* author = TextRules::member(&message, "author");
    m_role = text_of(TextRules::member(author, "role"));
    m_author_name = text_of(TextRules::member(author, "name"));
    m_content_type =
        text_of(TextRules::member(TextRules::member(&message, "content"), "content_type"));
    const boost::json::value* metadata = TextRules::member(&message, "metadata");
    const auto flag = [metadata](std::string_view key) {
        const boost::json::value* value = TextRules::member(metadata, key);
        return value != nullptr && value->is_bool() && value->get_bool();
    };
    m_hidden = flag("is_visually_hidden_from_conversation");
    m_preamble = flag("is_thinking_preamble_message");
    if (m_role == "assistant") {
        const std::string_view recipient = text_of(TextRules::member(&message, "recipient"));
        if (recipient != "all")
            m_recipient = recipient;
    }

    if (m_content_type == "thoughts")
        m_kind = Kind::THOUGHTS;
    else if (m_content_type == "reasoning_recap")
        m_kind = Kind::RECAP;
    else if (is_call() || m_role == "tool" || (m_hidden && !TextRules::trimmed(text).empty()))
        m_kind = Kind::TOOL;
    else if (is_error())
        m_kind = Kind::ERROR;
}

std::string_view MessageShape::tool_name() const
{
    if (is_call())
        return m_recipient;
    return m_role == "tool" ? m_author_name : std::string_view();
}
