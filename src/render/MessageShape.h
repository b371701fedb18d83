#pragma once

#include <RecordView.h>
#include <string_view>

// How one message of the list stands in the page, read from the members that
// tell ChatGPT's own view apart from its machinery: the content's kind, the
// author's role and name, the recipient of an assistant message and the
// metadata's flag for what the conversation did not show. Only the page
// reads it; titles and the search never do.
class MessageShape final
{
public:
    enum class Kind
    {
        // What ChatGPT showed: a prompt, an answer.
        PLAIN,
        // The model's reasoning summaries ("thoughts"), which the page folds.
        THOUGHTS,
        // The "Thought for 29s" line that closes a stretch of reasoning.
        RECAP,
        // A call to a tool, a tool's reply, or something hidden that still
        // holds text: folded with its neighbours of the same kind.
        TOOL,
        // An error of the system, shown as a note rather than as an answer.
        ERROR,
    };

    MessageShape() = default;
    // `message` is a value of the message list; `text` its extract_text,
    // which is trimmed.
    MessageShape(RecordView message, std::string_view text);

    Kind kind() const { return m_kind; }
    std::string_view content_type() const { return m_content_type; }
    std::string_view role() const { return m_role; }
    // Where a call goes ("web.run", "python", "canmore.update_textdoc"), for
    // an assistant message not sent to everyone; else empty.
    std::string_view recipient() const { return m_recipient; }
    // The tool at work: the recipient of a call, the author of a reply.
    std::string_view tool_name() const;
    bool is_call() const { return !m_recipient.empty(); }
    bool is_hidden() const { return m_hidden; }
    // A line the model wrote for the reader while it was still thinking
    // ("Let me look that up."): shown, though it stands among the reasoning.
    bool is_preamble() const { return m_preamble; }
    bool is_error() const { return m_content_type == "system_error"; }

private:
    Kind m_kind = Kind::PLAIN;
    std::string_view m_content_type;
    std::string_view m_role;
    std::string_view m_author_name;
    std::string_view m_recipient;
    bool m_hidden = false;
    bool m_preamble = false;
};
