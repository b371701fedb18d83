#include "ConversationRenderer.h"

#include "ConversationProcessor.h"
#include "HtmlEntities.h"
#include "HtmlEscaper.h"
#include "ImageLinker.h"
#include "MarkdownConverter.h"
#include "MathJaxSetup.h"
#include "MediaLinker.h"
#include "MessageExtractor.h"
#include "MessageImages.h"
#include "PageItemGrouper.h"
#include "TextRules.h"

#include <array>
#include <boost/json/value.hpp>
#include <optional>
#include <QList>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <variant>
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
        HtmlEscaper::append_escaped(page, std::string_view(address));
        page.append("\" alt=\"Image\" loading=\"lazy\" "
                    "style=\"display: block; max-width: 100%; height: auto; margin: 6px 0;\">");
    }
    page.append("</div>");
}

// The rules for what pages show beyond message blocks: folds, cards, notes,
// recordings, attachments and branch marks. A page that shows none of them
// goes without it.
constexpr std::string_view EXTENSION_STYLE_BLOCK =
    "<style>"
    "details.reasoning, details.tool-activity, .reasoning-line { margin: 4px 0; padding: 2px 8px; "
    "border-left: 3px solid #D0D7DE; color: #444C56; } "
    "details.reasoning > summary, details.tool-activity > summary { cursor: pointer; "
    "color: #57606A; } "
    ".thought-summary { font-weight: 600; } "
    ".canvas-card { margin: 6px 0; padding: 4px 10px; border: 1px solid #D0D7DE; "
    "border-radius: 6px; } "
    ".canvas-header { font-weight: 600; } "
    ".canvas-label { color: #57606A; font-weight: normal; } "
    ".canvas-version, .timestamp-inline { color: #57606A; font-weight: normal; font-size: 9pt; } "
    ".canvas-note { color: #9A6700; font-size: 10pt; } "
    ".canvas-content h1 { font-size: 1.4em; } .canvas-content h2 { font-size: 1.15em; } "
    ".execution-output pre { border: 1px solid #D0D7DE; } "
    ".error-note { margin: 4px 0; padding: 2px 8px; background-color: #FFEBE9; "
    "border-left: 3px solid #CF222E; } "
    ".error-header { color: #CF222E; font-weight: 600; } "
    ".attachment { display: inline-block; margin: 2px 4px 2px 0; padding: 1px 8px; "
    "border: 1px solid #D0D7DE; border-radius: 10px; font-size: 10pt; color: inherit; "
    "text-decoration: none; } "
    ".attachment-details { color: #57606A; } "
    ".branch-version { margin-top: 8px; color: #57606A; font-size: 9pt; }"
    "</style>\n";

// `code` as a fenced code block in Markdown, with a fence longer than any run
// of backticks inside it, so no line of the code can close it.
void append_fenced(std::string& markdown, std::string_view code, std::string_view language)
{
    std::size_t longest = 0;
    for (std::size_t i = 0; i < code.size();) {
        std::size_t run = 0;
        while (i + run < code.size() && code[i + run] == '`')
            ++run;
        longest = std::max(longest, run);
        i += run > 0 ? run : 1;
    }
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    markdown.append(fence);
    // An info string of the characters that language names use, nothing that
    // could end it or reach the class attribute unescaped.
    std::size_t kept = 0;
    for (const char c : language) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '#' || c == '-' ||
                          c == '.';
        if (!word || ++kept > 32)
            break;
        markdown += c;
    }
    markdown += '\n';
    markdown.append(code);
    if (!code.empty() && code.back() != '\n')
        markdown += '\n';
    markdown.append(fence);
    markdown += '\n';
}

// "83649" bytes as "81.7 KB": powers of 1024, one decimal, whatever the locale.
std::string size_text(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr std::array<std::string_view, 4> UNITS{"KB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    std::uint64_t scale = 1024;
    while (unit + 1 < UNITS.size() && bytes >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    const std::uint64_t tenths = (bytes * 10 + scale / 2) / scale;
    return std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10) + ' ' +
           std::string(UNITS[unit]);
}

// What kind of file an attachment is, in words, from its media type or else
// its name's extension.
std::string kind_text(std::string_view media_type, std::string_view name)
{
    struct Kind
    {
        std::string_view media_type;
        std::string_view words;
    };
    static constexpr std::array<Kind, 14> KINDS{{
        {"application/pdf", "PDF"},
        {"text/plain", "Text"},
        {"text/markdown", "Markdown"},
        {"text/csv", "CSV"},
        {"text/html", "HTML"},
        {"application/json", "JSON"},
        {"application/zip", "ZIP archive"},
        {"application/msword", "Word document"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         "Word document"},
        {"application/vnd.ms-excel", "Spreadsheet"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "Spreadsheet"},
        {"application/vnd.ms-powerpoint", "Presentation"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
         "Presentation"},
        {"application/vnd.oasis.opendocument.text", "Document"},
    }};
    for (const Kind& kind : KINDS)
        if (media_type == kind.media_type)
            return std::string(kind.words);
    for (const auto& [prefix, words] : {std::pair{"image/", "Image"}, std::pair{"audio/", "Audio"},
                                        std::pair{"video/", "Video"}, std::pair{"text/", "Text"}})
        if (media_type.starts_with(prefix))
            return words;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < name.size() && name.size() - dot - 1 <= 5) {
        std::string extension;
        for (const char c : name.substr(dot + 1)) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return "File";
            extension += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return extension;
    }
    return "File";
}

bool is_plain(const PageItem& item)
{
    const auto* block = std::get_if<MessageBlock>(&item.content);
    return block != nullptr && !item.branch && block->form == MessageBlock::Form::MARKDOWN &&
           block->audio_ids.empty() && block->attachments.empty();
}

// Writes the items of one page. Each item is written whole or not at all: one
// that shows nothing (an image-only message whose images the export lacks)
// leaves no trace, not even its separator.
class PageWriter final
{
public:
    PageWriter(const MarkdownConverter& md, const QString& query, ImageLinker* images,
               MediaLinker* media)
        : m_md(md), m_matcher(query), m_images(images), m_media(media)
    {}
    Q_DISABLE_COPY_MOVE(PageWriter)

    // Appends `item` to `page`, after a newline when it is not the first.
    // Gives whether anything was written.
    bool write(std::string& page, const PageItem& item, bool first)
    {
        const std::size_t before = page.size();
        if (!first)
            page += '\n';
        if (item.branch) {
            page.append("<div class=\"branch-version\">");
            page.append(ConversationRenderer::branch_text(*item.branch));
            page.append("</div>");
        }
        const std::size_t content = page.size();
        std::visit([&](const auto& value) { _write(page, value); }, item.content);
        if (page.size() == content) {
            page.resize(before);
            return false;
        }
        return true;
    }

private:
    // Message text as HTML: Markdown with its formulas' delimiters converted,
    // or code and output as typed; the query highlighted.
    void _convert(std::string& out, std::string_view text, MessageBlock::Form form,
                  std::string_view language)
    {
        m_markdown.clear();
        if (form == MessageBlock::Form::MARKDOWN)
            preprocess_latex_into(text, m_display_done, m_markdown);
        else
            append_fenced(m_markdown, text, language);
        if (form == MessageBlock::Form::OUTPUT)
            out.append("<div class=\"execution-output\">");
        if (m_matcher.is_empty()) {
            m_md.convert_into(m_markdown, out);
        } else {
            m_html.clear();
            m_md.convert_into(m_markdown, m_html);
            m_matcher.highlight_into(m_html, out);
        }
        if (form == MessageBlock::Form::OUTPUT)
            out.append("</div>");
    }

    // Plain text (a recap, a title) escaped and highlighted.
    void _plain(std::string& out, std::string_view text)
    {
        if (m_matcher.is_empty()) {
            HtmlEscaper::append_escaped(out, text);
            return;
        }
        m_html.clear();
        HtmlEscaper::append_escaped(m_html, text);
        m_matcher.highlight_into(m_html, out);
    }

    bool _highlights(std::string_view html) const
    {
        return !m_matcher.is_empty() && html.find(HIGHLIGHT_OPEN) != std::string_view::npos;
    }

    void _write(std::string& page, const MessageBlock& block)
    {
        std::vector<std::string> images;
        if (m_images != nullptr) {
            for (const std::string_view file_id : block.image_ids) {
                std::string address = m_images->image_address(file_id);
                if (!address.empty())
                    images.push_back(std::move(address));
            }
        }
        std::vector<std::string> recordings;
        if (m_media != nullptr) {
            for (const std::string_view file_id : block.audio_ids) {
                std::string address = m_media->audio_address(file_id);
                if (!address.empty())
                    recordings.push_back(std::move(address));
            }
        }
        const std::vector<ConversationRenderer::AttachmentChip> chips =
            ConversationRenderer::attachment_chips(block.attachments, m_media);
        const std::string_view text = block.text.view();
        const bool has_text = !TextRules::trimmed(text).empty();
        if (!has_text && images.empty() && recordings.empty() && chips.empty())
            return;

        append_message_open(page, *block.message);
        // A message that shows only images has an empty content division.
        if (has_text)
            _convert(page, text, block.form, block.language);
        page.append("</div>"); // the content
        if (!images.empty())
            append_images(page, images);
        if (!recordings.empty()) {
            page.append("<div class=\"message-audio\">");
            for (const std::string& address : recordings) {
                page.append("<audio controls preload=\"metadata\" src=\"");
                HtmlEscaper::append_escaped(page, std::string_view(address));
                page.append("\"></audio>");
            }
            page.append("</div>");
        }
        if (!chips.empty())
            _write_attachments(page, chips);
        page.append("</div>"); // the block
    }

    void _write_attachments(std::string& page,
                            const std::vector<ConversationRenderer::AttachmentChip>& chips)
    {
        page.append("<div class=\"message-attachments\">");
        for (const ConversationRenderer::AttachmentChip& chip : chips) {
            if (chip.address.empty()) {
                page.append("<span class=\"attachment\">");
            } else {
                page.append("<a class=\"attachment\" href=\"");
                HtmlEscaper::append_escaped(page, std::string_view(chip.address));
                page.append("\">");
            }
            page.append("<span class=\"attachment-name\">");
            HtmlEscaper::append_escaped(page, std::string_view(chip.name));
            page.append("</span> <span class=\"attachment-details\">");
            HtmlEscaper::append_escaped(page, std::string_view(chip.details));
            page.append("</span>");
            page.append(chip.address.empty() ? "</span>" : "</a>");
        }
        page.append("</div>");
    }

    void _write(std::string& page, const ErrorNote& note)
    {
        if (TextRules::trimmed(note.text).empty())
            return;
        page.append("<div class=\"error-note\"><div class=\"error-header\">Error <span "
                    "class=\"timestamp\">");
        append_utf8(page, ConversationProcessor::get_message_timestamp(*note.message));
        page.append("</span></div><div class=\"message-content\">");
        _convert(page, note.text, MessageBlock::Form::MARKDOWN, {});
        page.append("</div></div>");
    }

    void _write(std::string& page, const ToolFold& fold)
    {
        std::string inside;
        _write_entries(inside, fold);
        if (inside.empty())
            return;
        page.append(_highlights(inside) ? "<details class=\"tool-activity\" open><summary>"
                                        : "<details class=\"tool-activity\"><summary>");
        HtmlEscaper::append_escaped(page, fold.summary);
        page.append("</summary>");
        page.append(inside);
        page.append("</details>");
    }

    void _write_entries(std::string& out, const ToolFold& fold)
    {
        for (const ToolFold::Entry& entry : fold.entries) {
            const std::size_t before = out.size();
            if (before > 0)
                out += '\n';
            const std::size_t content = out.size();
            std::visit([&](const auto& value) { _write(out, value); }, entry);
            if (out.size() == content)
                out.resize(before);
        }
    }

    void _write(std::string& page, const ReasoningFold& fold)
    {
        std::string inside;
        for (const ReasoningFold::Step& step : fold.steps) {
            if (const auto* thoughts = std::get_if<ThoughtsStep>(&step)) {
                _write_thoughts(inside, *thoughts);
            } else {
                std::string tool;
                _write(tool, std::get<ToolFold>(step));
                if (!tool.empty() && !inside.empty())
                    inside += '\n';
                inside.append(tool);
            }
        }
        const bool folds = !inside.empty();
        if (!folds && fold.recap == nullptr)
            return;
        if (folds)
            page.append(_highlights(inside) ? "<details class=\"reasoning\" open><summary>"
                                            : "<details class=\"reasoning\"><summary>");
        else
            page.append("<div class=\"reasoning-line\">");
        if (fold.recap != nullptr && !TextRules::trimmed(fold.recap_text).empty())
            _plain(page, fold.recap_text);
        else
            page.append(ConversationRenderer::NO_RECAP_SUMMARY);
        if (fold.recap != nullptr) {
            const QString time = ConversationProcessor::get_message_timestamp(*fold.recap);
            if (!time.isEmpty()) {
                page.append(" <span class=\"timestamp timestamp-inline\">");
                append_utf8(page, time);
                page.append("</span>");
            }
        }
        if (!folds) {
            page.append("</div>");
            return;
        }
        page.append("</summary>");
        page.append(inside);
        page.append("</details>");
    }

    void _write_thoughts(std::string& out, const ThoughtsStep& step)
    {
        if (!TextRules::trimmed(step.text).empty()) {
            if (!out.empty())
                out += '\n';
            out.append("<div class=\"thought\">");
            _convert(out, step.text, MessageBlock::Form::MARKDOWN, {});
            out.append("</div>");
        }
        for (const ThoughtsStep::Thought& thought : step.thoughts) {
            if (!out.empty())
                out += '\n';
            out.append("<div class=\"thought\">");
            if (!thought.summary.empty()) {
                out.append("<div class=\"thought-summary\">");
                _convert(out, thought.summary, MessageBlock::Form::MARKDOWN, {});
                out.append("</div>");
            }
            if (!thought.content.empty())
                _convert(out, thought.content, MessageBlock::Form::MARKDOWN, {});
            out.append("</div>");
        }
    }

    void _write(std::string& page, const CanvasCard& card)
    {
        page.append("<div class=\"canvas-card\"><div class=\"canvas-header\"><span "
                    "class=\"canvas-label\">Canvas</span> ");
        _plain(page, TextRules::trimmed(card.title).empty()
                         ? ConversationRenderer::UNTITLED_DOCUMENT
                         : std::string_view(card.title));
        if (card.version) {
            page.append(" <span class=\"canvas-version\">version ");
            page.append(std::to_string(*card.version));
            page.append("</span>");
        }
        page.append("</div>");
        for (const std::string& note : card.notes) {
            page.append("<div class=\"canvas-note\">");
            HtmlEscaper::append_escaped(page, note);
            page.append("</div>");
        }
        if (card.content && !TextRules::trimmed(*card.content).empty()) {
            page.append("<div class=\"canvas-content\">");
            _convert(page, *card.content,
                     card.is_code ? MessageBlock::Form::CODE : MessageBlock::Form::MARKDOWN,
                     card.language);
            page.append("</div>");
        }
        page.append("</div>");
    }

    const MarkdownConverter& m_md;
    QueryMatcher m_matcher;
    ImageLinker* m_images;
    MediaLinker* m_media;
    std::string m_display_done;
    std::string m_markdown;
    std::string m_html;
};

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
                                                  const QString& search_query, ImageLinker* images,
                                                  MediaLinker* media) const
{
    const MessageList messages = ConversationProcessor::get_messages(conversation);
    if (messages.empty())
        return NO_MESSAGES_PAGE;
    const PageItems items = PageItemGrouper::group(conversation, messages);

    std::size_t text_size = 0;
    bool plain = true;
    for (const PageItem& item : items) {
        if (const auto* block = std::get_if<MessageBlock>(&item.content))
            text_size += block->text.view().size();
        plain = plain && is_plain(item);
    }
    std::string page;
    // Markdown grows a little as HTML; each block adds its header.
    page.reserve(m_page_head.size() + text_size + text_size / 4 + items.size() * 256 + 16);
    page.append(m_page_head);
    if (!plain)
        page.append(EXTENSION_STYLE_BLOCK);

    PageWriter writer(md, search_query, images, media);
    bool wrote = false;
    for (const PageItem& item : items)
        wrote = writer.write(page, item, !wrote) || wrote;
    if (!wrote)
        return NO_READABLE_MESSAGES_PAGE;
    page.append("</body>");
    return QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size()));
}

std::string ConversationRenderer::branch_text(const BranchMark& mark)
{
    std::string text =
        "version " + std::to_string(mark.version) + " of " + std::to_string(mark.count);
    if (mark.shown_last)
        text += ", the one ChatGPT showed last";
    return text;
}

std::string ConversationRenderer::attachment_details(const PageAttachment& attachment)
{
    std::string details = kind_text(attachment.mime_type, attachment.name);
    if (attachment.size) {
        details.append(" \xC2\xB7 ");
        details.append(size_text(*attachment.size));
    }
    return details;
}

std::vector<ConversationRenderer::AttachmentChip>
ConversationRenderer::attachment_chips(const std::vector<PageAttachment>& attachments,
                                       MediaLinker* media)
{
    std::vector<AttachmentChip> chips;
    for (const PageAttachment& attachment : attachments) {
        const bool asks_the_export = media != nullptr && !attachment.file_id.empty() &&
                                     (attachment.name.empty() || attachment.mime_type.empty());
        const std::string export_name =
            asks_the_export ? media->attachment_name(attachment.file_id) : std::string();
        PageAttachment shown = attachment;
        if (shown.name.empty())
            shown.name = export_name;
        if (shown.name.empty())
            continue;
        // Without a media type the kind is the name's extension: the
        // export's name may have one where the user's has none.
        PageAttachment kind = shown;
        if (kind.mime_type.empty() && !export_name.empty() && kind_text({}, shown.name) == "File")
            kind.name = export_name;
        chips.push_back({std::string(shown.name), attachment_details(kind),
                         media != nullptr && !attachment.file_id.empty()
                             ? media->attachment_address(attachment.file_id, shown.name)
                             : std::string()});
    }
    return chips;
}

std::string ConversationRenderer::fenced_code(std::string_view code, std::string_view language)
{
    std::string markdown;
    append_fenced(markdown, code, language);
    return markdown;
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
