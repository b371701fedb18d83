#include "MarkdownConverter.h"

#include "HtmlEntities.h"
#include "HtmlEscaper.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <md4c.h>

namespace {

constexpr unsigned PARSER_FLAGS = MD_FLAG_NOHTML | MD_FLAG_PERMISSIVEURLAUTOLINKS |
                                  MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_PERMISSIVEEMAILAUTOLINKS;

// md4c 0.4.8 spends time quadratic in the number of bare web addresses on one
// line. A line with more of them than this is left without bare-address links
// (its text shows the same), which bounds the cost per address.
constexpr std::size_t MAX_BARE_ADDRESSES_PER_LINE = 1000;

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point == 0 || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        out.append(REPLACEMENT_CHARACTER);
    } else if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// `reference` is what md4c reports as an entity: "&name;", "&#123;" or "&#x1F;".
// Appends the text it stands for, or the reference itself when no character
// has that name (CommonMark then reads it as literal text).
void append_decoded_reference(std::string& out, std::string_view reference)
{
    if (reference.size() > 3 && reference[1] == '#') {
        const bool hexadecimal = reference[2] == 'x' || reference[2] == 'X';
        const std::string_view digits =
            reference.substr(hexadecimal ? 3 : 2, reference.size() - (hexadecimal ? 4 : 3));
        std::uint32_t code_point = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                  code_point, hexadecimal ? 16 : 10);
        if (error != std::errc{} || end != digits.data() + digits.size())
            code_point = 0; // written as the replacement character
        append_utf8(out, code_point);
        return;
    }
    if (reference.size() > 2) {
        if (const auto text =
                HtmlEntities::named_reference(reference.substr(1, reference.size() - 2))) {
            out.append(*text);
            return;
        }
    }
    out.append(reference);
}

// The text of an attribute as the reader sees it: references decoded.
void append_decoded(std::string& out, const MD_ATTRIBUTE& attribute)
{
    if (attribute.text == nullptr)
        return;
    for (unsigned i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const std::string_view part(attribute.text + attribute.substr_offsets[i],
                                    attribute.substr_offsets[i + 1] - attribute.substr_offsets[i]);
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY:
            append_decoded_reference(out, part);
            break;
        case MD_TEXT_NULLCHAR:
            out.append(REPLACEMENT_CHARACTER);
            break;
        default:
            out.append(part);
            break;
        }
    }
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Percent-encodes a destination as commonmark.js does (mdurl's encode): ASCII
// letters, digits and ;/?:@&=+$,-_.!~*'()# stay, as do existing %XX escapes;
// every other byte becomes %XX. The result is then escaped for an attribute.
void append_encoded_destination(std::string& out, std::string_view destination)
{
    static constexpr std::array<bool, 128> KEPT = [] {
        std::array<bool, 128> kept{};
        for (char c = 'a'; c <= 'z'; ++c)
            kept[static_cast<unsigned char>(c)] = true;
        for (char c = 'A'; c <= 'Z'; ++c)
            kept[static_cast<unsigned char>(c)] = true;
        for (char c = '0'; c <= '9'; ++c)
            kept[static_cast<unsigned char>(c)] = true;
        for (char c : std::string_view(";/?:@=+$,-_.!~*'()#"))
            kept[static_cast<unsigned char>(c)] = true;
        return kept;
    }();
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < destination.size(); ++i) {
        const auto byte = static_cast<unsigned char>(destination[i]);
        if (byte < 128 && KEPT[byte]) {
            out += static_cast<char>(byte);
        } else if (byte == '&') {
            out.append("&amp;");
        } else if (byte == '%' && i + 2 < destination.size() && is_hex_digit(destination[i + 1]) &&
                   is_hex_digit(destination[i + 2])) {
            out += '%';
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
    }
}

// Whether some line holds more than MAX_BARE_ADDRESSES_PER_LINE places where
// a bare "scheme://" or "www." address could start.
bool has_crowded_line(std::string_view markdown)
{
    std::size_t on_line = 0;
    for (std::size_t i = 0; i < markdown.size(); ++i) {
        const char c = markdown[i];
        if (c == '\n') {
            on_line = 0;
        } else if ((c == ':' && markdown.substr(i + 1, 2) == "//") ||
                   ((c == '.') && i >= 3 && (markdown[i - 1] | 0x20) == 'w' &&
                    (markdown[i - 2] | 0x20) == 'w' && (markdown[i - 3] | 0x20) == 'w')) {
            if (++on_line > MAX_BARE_ADDRESSES_PER_LINE)
                return true;
        }
    }
    return false;
}

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Writes the HTML of md4c's parse events, in the layout of CommonMark's
// reference renderer: a block starts on a new line, block ends are followed by
// one, and text inside paragraphs stays on the line of its element.
class HtmlWriter final
{
public:
    explicit HtmlWriter(std::string& out) : m_out(out), m_start(out.size()) {}
    Q_DISABLE_COPY_MOVE(HtmlWriter)

    static int enter_block(MD_BLOCKTYPE type, void* detail, void* self)
    {
        static_cast<HtmlWriter*>(self)->on_enter_block(type, detail);
        return 0;
    }
    static int leave_block(MD_BLOCKTYPE type, void* detail, void* self)
    {
        static_cast<HtmlWriter*>(self)->on_leave_block(type, detail);
        return 0;
    }
    static int enter_span(MD_SPANTYPE type, void* detail, void* self)
    {
        static_cast<HtmlWriter*>(self)->on_enter_span(type, detail);
        return 0;
    }
    static int leave_span(MD_SPANTYPE type, void* detail, void* self)
    {
        static_cast<HtmlWriter*>(self)->on_leave_span(type, detail);
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        static_cast<HtmlWriter*>(self)->on_text(type, std::string_view(text, size));
        return 0;
    }

private:
    // A new line unless the output is empty or already at a line start.
    void cr()
    {
        if (m_out.size() > m_start && m_out.back() != '\n')
            m_out += '\n';
    }

    void on_enter_block(MD_BLOCKTYPE type, void* detail)
    {
        switch (type) {
        case MD_BLOCK_QUOTE:
            cr();
            m_out.append("<blockquote>\n");
            break;
        case MD_BLOCK_UL:
            cr();
            m_out.append("<ul>\n");
            break;
        case MD_BLOCK_OL: {
            cr();
            const unsigned start = static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start;
            if (start == 1) {
                m_out.append("<ol>\n");
            } else {
                m_out.append("<ol start=\"");
                m_out.append(std::to_string(start));
                m_out.append("\">\n");
            }
            break;
        }
        case MD_BLOCK_LI:
            cr();
            m_out.append("<li>");
            break;
        case MD_BLOCK_HR:
            cr();
            m_out.append("<hr />\n");
            break;
        case MD_BLOCK_H:
            cr();
            m_out.append("<h");
            m_out += static_cast<char>('0' + static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level);
            m_out += '>';
            m_in_heading = true;
            m_heading_text_start = m_out.size();
            m_heading_trim_from = std::string::npos;
            break;
        case MD_BLOCK_CODE: {
            cr();
            const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
            if (code->lang.size > 0) {
                m_out.append("<pre><code class=\"language-");
                append_attribute(code->lang);
                m_out.append("\">");
            } else {
                m_out.append("<pre><code>");
            }
            break;
        }
        case MD_BLOCK_P:
            cr();
            m_out.append("<p>");
            break;
        default: // the document, and blocks of extensions that are off
            break;
        }
    }

    void on_leave_block(MD_BLOCKTYPE type, void* detail)
    {
        switch (type) {
        case MD_BLOCK_QUOTE:
            cr();
            m_out.append("</blockquote>\n");
            break;
        case MD_BLOCK_UL:
            cr();
            m_out.append("</ul>\n");
            break;
        case MD_BLOCK_OL:
            cr();
            m_out.append("</ol>\n");
            break;
        case MD_BLOCK_LI:
            m_out.append("</li>\n");
            break;
        case MD_BLOCK_H:
            if (m_heading_trim_from != std::string::npos)
                m_out.resize(m_heading_trim_from);
            m_in_heading = false;
            m_out.append("</h");
            m_out += static_cast<char>('0' + static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level);
            m_out.append(">\n");
            break;
        case MD_BLOCK_CODE:
            m_out.append("</code></pre>\n");
            break;
        case MD_BLOCK_P:
            m_out.append("</p>\n");
            break;
        default:
            break;
        }
    }

    void on_enter_span(MD_SPANTYPE type, void* detail)
    {
        m_heading_trim_from = std::string::npos;
        // Inside an image only the text of its description is written, into alt.
        if (m_image_depth > 0) {
            if (type == MD_SPAN_IMG)
                ++m_image_depth;
            return;
        }
        switch (type) {
        case MD_SPAN_EM:
            m_out.append("<em>");
            break;
        case MD_SPAN_STRONG:
            m_out.append("<strong>");
            break;
        case MD_SPAN_CODE:
            m_out.append("<code>");
            break;
        case MD_SPAN_A: {
            const auto* link = static_cast<const MD_SPAN_A_DETAIL*>(detail);
            m_out.append("<a");
            append_destination(" href=\"", link->href);
            append_title(link->title);
            m_out += '>';
            break;
        }
        case MD_SPAN_IMG: {
            const auto* image = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
            m_out.append("<img");
            append_destination(" src=\"", image->src);
            m_out.append(" alt=\"");
            ++m_image_depth;
            break;
        }
        default:
            break;
        }
    }

    void on_leave_span(MD_SPANTYPE type, void* detail)
    {
        m_heading_trim_from = std::string::npos;
        if (m_image_depth > 0) {
            if (type == MD_SPAN_IMG && --m_image_depth == 0) {
                m_out += '"';
                append_title(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->title);
                m_out.append(" />");
            }
            return;
        }
        switch (type) {
        case MD_SPAN_EM:
            m_out.append("</em>");
            break;
        case MD_SPAN_STRONG:
            m_out.append("</strong>");
            break;
        case MD_SPAN_CODE:
            m_out.append("</code>");
            break;
        case MD_SPAN_A:
            m_out.append("</a>");
            break;
        default:
            break;
        }
    }

    void on_text(MD_TEXTTYPE type, std::string_view text)
    {
        if (m_in_heading && type == MD_TEXT_NORMAL) {
            append_heading_text(text);
            return;
        }
        m_heading_trim_from = std::string::npos;
        switch (type) {
        case MD_TEXT_NULLCHAR:
            m_out.append(REPLACEMENT_CHARACTER);
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            // An image description is an attribute value: breaks become spaces there.
            m_out.append(m_image_depth > 0 ? std::string_view(" ") : std::string_view("<br />\n"));
            break;
        case MD_TEXT_ENTITY:
            m_scratch.clear();
            append_decoded_reference(m_scratch, text);
            HtmlEscaper::append_escaped(m_out, m_scratch);
            break;
        default: // normal text, code, and raw HTML (never reported with HTML off)
            HtmlEscaper::append_escaped(m_out, text);
            break;
        }
    }

    // md4c 0.4.8 leaves a tab after the opening "#" and white space after the
    // last span of a setext heading; CommonMark strips both from the content.
    void append_heading_text(std::string_view text)
    {
        if (m_out.size() == m_heading_text_start)
            text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
        const std::size_t kept = text.find_last_not_of(" \t");
        const std::size_t trailing =
            kept == std::string_view::npos ? text.size() : text.size() - kept - 1;
        const bool only_white_space = trailing == text.size();
        HtmlEscaper::append_escaped(m_out, text);
        if (trailing == 0)
            m_heading_trim_from = std::string::npos;
        else if (!only_white_space || m_heading_trim_from == std::string::npos)
            m_heading_trim_from = m_out.size() - trailing;
    }

    void append_attribute(const MD_ATTRIBUTE& attribute)
    {
        m_scratch.clear();
        append_decoded(m_scratch, attribute);
        HtmlEscaper::append_escaped(m_out, m_scratch);
    }

    void append_title(const MD_ATTRIBUTE& title)
    {
        if (title.size == 0)
            return;
        m_out.append(" title=\"");
        append_attribute(title);
        m_out += '"';
    }

    // `prefix` opens the attribute; an unsafe destination is left out whole.
    void append_destination(std::string_view prefix, const MD_ATTRIBUTE& destination)
    {
        m_scratch.clear();
        append_decoded(m_scratch, destination);
        if (!MarkdownConverter::is_safe_destination(m_scratch))
            return;
        m_out.append(prefix);
        append_encoded_destination(m_out, m_scratch);
        m_out += '"';
    }

    std::string& m_out;
    const std::size_t m_start;
    int m_image_depth = 0;
    bool m_in_heading = false;
    std::size_t m_heading_text_start = 0;
    // Where trailing white space of the heading's text begins, if it ends so.
    std::size_t m_heading_trim_from = std::string::npos;
    std::string m_scratch;
};

} // namespace

std::string MarkdownConverter::convert(std::string_view markdown) const
{
    std::string html;
    convert_into(markdown, html);
    return html;
}

void MarkdownConverter::convert_into(std::string_view markdown, std::string& html) const
{
    html.reserve(html.size() + markdown.size() + markdown.size() / 4 + 16);
    HtmlWriter writer(html);
    const MD_PARSER parser{
        0, // abi_version
        parser_flags(markdown),
        &HtmlWriter::enter_block,
        &HtmlWriter::leave_block,
        &HtmlWriter::enter_span,
        &HtmlWriter::leave_span,
        &HtmlWriter::text,
        nullptr, // debug_log
        nullptr, // syntax
    };
    // md4c 0.4.8 reads the byte after the end of its input in some link
    // destinations ("[](a" followed by ")" beyond the end runs on through
    // memory and crashes). A copy ends in the NUL that std::string keeps
    // after its characters, which stops it.
    const std::string terminated(markdown);
    md_parse(terminated.c_str(), static_cast<MD_SIZE>(terminated.size()), &parser, &writer);
}

unsigned MarkdownConverter::parser_flags(std::string_view markdown)
{
    unsigned flags = PARSER_FLAGS;
    if (has_crowded_line(markdown))
        flags &= ~(MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS);
    return flags;
}

bool MarkdownConverter::is_safe_destination(std::string_view destination)
{
    // Browsers drop leading C0 controls and spaces and every tab and line end
    // before they read the scheme; so does this check.
    std::size_t i = 0;
    while (i < destination.size() && static_cast<unsigned char>(destination[i]) <= 0x20)
        ++i;
    std::string scheme;
    for (; i < destination.size(); ++i) {
        const char c = destination[i];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == ':')
            break;
        const bool scheme_character =
            is_ascii_alpha(c) ||
            (!scheme.empty() && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!scheme_character)
            return true; // no scheme: a relative reference
        scheme += ascii_lower(c);
    }
    if (i == destination.size() || scheme.empty())
        return true;
    if (scheme == "javascript" || scheme == "vbscript" || scheme == "file")
        return false;
    if (scheme != "data")
        return true;

    // data: only for raster images, which cannot carry script.
    std::string media_type;
    for (++i; i < destination.size(); ++i) {
        const char c = destination[i];
        if (c == ';' || c == ',')
            break;
        if (static_cast<unsigned char>(c) <= 0x20)
            continue;
        media_type += ascii_lower(c);
    }
    return media_type == "image/png" || media_type == "image/gif" || media_type == "image/jpeg" ||
           media_type == "image/webp";
}
