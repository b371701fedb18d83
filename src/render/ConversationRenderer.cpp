#include "ConversationRenderer.h"

#include "CitationRewriter.h"
#include "ConversationProcessor.h"
#include "HtmlEntities.h"
#include "ImageLinker.h"
#include "MarkdownConverter.h"
#include "MathJaxSetup.h"
#include "MessageExtractor.h"
#include "MessageImages.h"
#include "TextRules.h"

#include <boost/json/value.hpp>
#include <optional>
#include <QList>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <vector>

namespace {

constexpr std::string_view HIGHLIGHT_OPEN = "<span class=\"highlight\">";
constexpr std::string_view HIGHLIGHT_CLOSE = "</span>";

constexpr std::string_view STYLE_BLOCKS =
    "<style>.highlight { background-color: #F8D879; padding: 2px 0; border-radius: 2px; }</style>\n"
    "<style>"
    "body { font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', 'sans-serif'; "
    "font-size: 11pt; } "
    "pre { background-color: #F0F4F8; color: #C6E2FF; padding: 2px 5px; border-radius: 6px; "
    "font-family: 'Consolas', 'Courier New', 'monospace'; white-space: pre-wrap; } "
    "code { background-color: #F0F4F8; color: #6C5CE7; border-radius: 4px; padding: 2px 5px; "
    "line-height: 1.5; font-family: 'Consolas', 'Courier New', 'monospace'; }"
    "</style>\n";

constexpr std::string_view MESSAGE_HEADER_OPEN =
    "\"><div class=\"message-header\" "
    "style=\"background-color: #FFF157; border-radius: 4px; padding: 2px 5px;\">"
    "<span class=\"sender\">";

// A code point that no query character folds to: stands for bytes that are
// not UTF-8 and for references that do not name one character.
constexpr UChar32 UNMATCHABLE = -1;

void append_attribute_value(std::string& out, std::string_view value)
{
    for (const char c : value) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        default:
            out += c;
        }
    }
}

void append_utf8(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of the character reference ("&amp;", "&#123;", "&#x1F600;")
// that starts at `text[at]`, or 0 when none starts there.
std::size_t reference_length(std::string_view text, std::size_t at)
{
    std::size_t i = at + 1;
    std::size_t digits = 0;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hexadecimal = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hexadecimal)
            ++i;
        while (i < text.size() && digits < 8 &&
               (hexadecimal ? is_hex_digit(text[i]) : is_digit(text[i]))) {
            ++i;
            ++digits;
        }
    } else {
        while (i < text.size() && digits < 48 &&
               (is_alpha(text[i]) || (digits > 0 && is_digit(text[i])))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0 || i >= text.size() || text[i] != ';')
        return 0;
    return i + 1 - at;
}

// The one character a reference stands for, or UNMATCHABLE.
UChar32 reference_character(std::string_view reference)
{
    if (reference[1] == '#') {
        const bool hexadecimal = reference[2] == 'x' || reference[2] == 'X';
        UChar32 code_point = 0;
        for (std::size_t i = hexadecimal ? 3 : 2; i + 1 < reference.size(); ++i) {
            const char c = reference[i];
            const int digit = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
            code_point = code_point * (hexadecimal ? 16 : 10) + digit;
        }
        if (code_point <= 0 || code_point > 0x10FFFF || U_IS_SURROGATE(code_point))
            return 0xFFFD;
        return code_point;
    }
    const auto text = HtmlEntities::named_reference(reference.substr(1, reference.size() - 2));
    if (!text)
        return UNMATCHABLE;
    std::int32_t i = 0;
    UChar32 code_point = 0;
    const auto length = static_cast<std::int32_t>(text->size());
    U8_NEXT(text->data(), i, length, code_point);
    return i == length ? code_point : UNMATCHABLE;
}

// Unicode simple case folding; ASCII, the bulk of most text, without a call.
UChar32 fold(UChar32 c)
{
    if (c < 0)
        return UNMATCHABLE;
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

// The query as folded code points, with the failure table of Knuth, Morris and
// Pratt, so each run of text is searched in one pass whatever the query.
//
// A character reference in the HTML counts as the one character it stands
// for: the query "a&b" finds "a&amp;b", as the reader sees it, and a
// reference is never split, because it is one unit of the comparison.
class QueryMatcher final
{
public:
    explicit QueryMatcher(const QString& query)
    {
        for (const uint code_point : query.toUcs4())
            m_pattern.push_back(fold(static_cast<UChar32>(code_point)));
        m_failure.assign(m_pattern.size(), 0);
        std::size_t k = 0;
        for (std::size_t i = 1; i < m_pattern.size(); ++i) {
            while (k > 0 && m_pattern[i] != m_pattern[k])
                k = m_failure[k - 1];
            if (m_pattern[i] == m_pattern[k])
                ++k;
            m_failure[i] = k;
        }
    }
    Q_DISABLE_COPY_MOVE(QueryMatcher)

    bool is_empty() const { return m_pattern.empty(); }

    // Appends `html` to `out` with the occurrences in its text runs wrapped.
    void highlight_into(std::string_view html, std::string& out)
    {
        out.reserve(out.size() + html.size() + 64);
        std::size_t i = 0;
        while (i < html.size()) {
            if (html[i] == '<') {
                // A tag runs to the next ">"; one that never closes runs to the end.
                const std::size_t close = html.find('>', i);
                const std::size_t end = close == std::string_view::npos ? html.size() : close + 1;
                out.append(html.substr(i, end - i));
                i = end;
            } else {
                const std::size_t tag = html.find('<', i);
                const std::size_t end = tag == std::string_view::npos ? html.size() : tag;
                highlight_run(html.substr(i, end - i), out);
                i = end;
            }
        }
    }

private:
    void highlight_run(std::string_view run, std::string& out)
    {
        // m_starts[u] is the byte offset of the u-th unit of the run.
        m_starts.clear();
        std::size_t copied = 0;
        std::size_t matched = 0;
        std::int32_t i = 0;
        const auto length = static_cast<std::int32_t>(run.size());
        while (i < length) {
            const std::int32_t start = i;
            UChar32 c;
            std::size_t reference = 0;
            if (run[static_cast<std::size_t>(i)] == '&' &&
                (reference = reference_length(run, static_cast<std::size_t>(i))) > 0) {
                c = reference_character(run.substr(static_cast<std::size_t>(i), reference));
                i += static_cast<std::int32_t>(reference);
            } else {
                U8_NEXT(run.data(), i, length, c);
            }
            c = fold(c);
            m_starts.push_back(static_cast<std::size_t>(start));

            while (matched > 0 && m_pattern[matched] != c)
                matched = m_failure[matched - 1];
            if (m_pattern[matched] == c)
                ++matched;
            if (matched == m_pattern.size()) {
                const std::size_t from = m_starts[m_starts.size() - matched];
                const auto to = static_cast<std::size_t>(i);
                out.append(run.substr(copied, from - copied));
                out.append(HIGHLIGHT_OPEN);
                out.append(run.substr(from, to - from));
                out.append(HIGHLIGHT_CLOSE);
                copied = to;
                matched = 0; // occurrences never overlap
            }
        }
        out.append(run.substr(copied));
    }

    std::vector<UChar32> m_pattern;
    std::vector<std::size_t> m_failure;
    std::vector<std::size_t> m_starts;
};

// Replaces each span `open`...`close` (shortest, left to right) by the same
// text between `replacement` delimiters.
void replace_delimiters(std::string_view text, std::string_view open, std::string_view close,
                        std::string_view replacement, std::string& out)
{
    out.reserve(out.size() + text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t opening = text.find(open, at);
        if (opening == std::string_view::npos)
            break;
        const std::size_t closing = text.find(close, opening + open.size());
        // No closing delimiter after this opening one means none after any later one.
        if (closing == std::string_view::npos)
            break;
        out.append(text.substr(at, opening - at));
        out.append(replacement);
        out.append(text.substr(opening + open.size(), closing - opening - open.size()));
        out.append(replacement);
        at = closing + close.size();
    }
    out.append(text.substr(at));
}

void preprocess_latex_into(std::string_view text, std::string& display_done, std::string& out)
{
    display_done.clear();
    replace_delimiters(text, "\\[", "\\]", "$$", display_done);
    replace_delimiters(display_done, "\\(", "\\)", "$", out);
}

void append_message_open(std::string& page, const boost::json::value& message)
{
    const bool from_user = ConversationProcessor::get_message_sender(message) == u"user";
    page.append(from_user ? "<div class=\"user-message" : "<div class=\"assistant-message");
    page.append(MESSAGE_HEADER_OPEN);
    page.append(from_user ? "You" : "ChatGPT");
    page.append("</span> <span class=\"timestamp\">");
    append_utf8(page, ConversationProcessor::get_message_timestamp(message));
    page.append("</span></div><div class=\"message-content\">");
}

void append_message_close(std::string& page)
{
    page.append("</div></div>");
}

// The images of a message, after its content and inside its block, each as
// wide as it is or as the page, whichever is less. They load as they come
// into view, so a long conversation does not read all its images at once.
void append_images(std::string& page, const std::vector<std::string>& addresses)
{
    page.append("<div class=\"message-images\">");
    for (const std::string& address : addresses) {
        page.append("<img src=\"");
        append_attribute_value(page, std::string_view(address));
        page.append("\" alt=\"Image\" loading=\"lazy\" "
                    "style=\"display: block; max-width: 100%; height: auto; margin: 6px 0;\">");
    }
    page.append("</div>");
}

} // namespace

ConversationRenderer::ConversationRenderer(const MarkdownConverter& markdown_processor,
                                           QString script_location, QString integrity)
    : md(markdown_processor), m_page_head([&] {
          std::string head = "<body>";
          MathJaxSetup::append_scripts(head, script_location, integrity);
          head += '\n';
          head.append(STYLE_BLOCKS);
          return head;
      }())
{}

QString ConversationRenderer::render_conversation(const boost::json::value& conversation,
                                                  const QString& search_query,
                                                  ImageLinker* images) const
{
    const MessageList messages = ConversationProcessor::get_messages(conversation);
    if (messages.empty())
        return NO_MESSAGES_PAGE;

    struct Readable
    {
        const boost::json::value* message;
        std::string_view extracted;
        // The text with its citation markers rewritten, where it had any.
        std::optional<std::string> rewritten;
        std::vector<std::string> image_addresses;

        std::string_view text() const { return rewritten ? *rewritten : extracted; }
    };
    std::vector<Readable> readable;
    readable.reserve(messages.size());
    std::size_t text_size = 0;
    std::string rewritten;
    for (const boost::json::value* message : messages) {
        if (message == nullptr || !message->is_object())
            continue;
        Readable entry{message, MessageExtractor::extract_text(*message), std::nullopt, {}};
        rewritten.clear();
        if (CitationRewriter::rewrite_into(*message, entry.extracted, rewritten))
            entry.rewritten = std::move(rewritten);
        if (images != nullptr) {
            for (const std::string_view file_id : MessageImages::file_ids(*message)) {
                std::string address = images->image_address(file_id);
                if (!address.empty())
                    entry.image_addresses.push_back(std::move(address));
            }
        }
        if (TextRules::trimmed(entry.text()).empty() && entry.image_addresses.empty())
            continue;
        text_size += entry.text().size();
        readable.push_back(std::move(entry));
    }
    if (readable.empty())
        return NO_READABLE_MESSAGES_PAGE;

    QueryMatcher matcher(search_query);
    std::string page;
    // Markdown grows a little as HTML; each block adds its header.
    page.reserve(m_page_head.size() + text_size + text_size / 4 + readable.size() * 256 + 16);
    page.append(m_page_head);

    std::string display_done;
    std::string latex_done;
    std::string message_html;
    for (std::size_t i = 0; i < readable.size(); ++i) {
        if (i > 0)
            page += '\n';
        append_message_open(page, *readable[i].message);
        // A message that shows only images has an empty content division.
        if (!TextRules::trimmed(readable[i].text()).empty()) {
            latex_done.clear();
            preprocess_latex_into(readable[i].text(), display_done, latex_done);
            if (matcher.is_empty()) {
                md.convert_into(latex_done, page);
            } else {
                message_html.clear();
                md.convert_into(latex_done, message_html);
                matcher.highlight_into(message_html, page);
            }
        }
        page.append("</div>"); // the content
        if (!readable[i].image_addresses.empty())
            append_images(page, readable[i].image_addresses);
        page.append("</div>"); // the block
    }
    page.append("</body>");
    return QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size()));
}

std::string ConversationRenderer::_preprocess_latex(std::string_view text)
{
    std::string display_done;
    std::string out;
    preprocess_latex_into(text, display_done, out);
    return out;
}

std::string ConversationRenderer::_apply_html_highlighting(std::string_view html_text,
                                                           const QString& search_query)
{
    QueryMatcher matcher(search_query);
    if (matcher.is_empty())
        return std::string(html_text);
    std::string out;
    matcher.highlight_into(html_text, out);
    return out;
}

std::string ConversationRenderer::_render_message(const boost::json::value& message,
                                                  std::string_view processed_html)
{
    std::string block;
    append_message_open(block, message);
    block.append(processed_html);
    append_message_close(block);
    return block;
}
