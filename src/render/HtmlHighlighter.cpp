/*
 * Copies an HTML fragment to the output and wraps query matches in its text in highlight spans.
 * The constructor folds the query into code points and builds the fallback table over them, so it
 * must run before any search. The input is then cut at tags: tags are copied as they are, while
 * each run of text between them is searched by itself. Within a run, bytes or a character
 * reference become one folded code point that drives the matcher, and the output is always sliced
 * from the original bytes.
 */
#include "HtmlHighlighter.h"

#include "HtmlEntities.h"

#include <QList>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace {

// A code point that no query character folds to: stands for bytes that are
// not UTF-8 and for references that do not name one character.
constexpr UChar32 UNMATCHABLE = -1;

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
        // A name must start with a letter but may hold digits after it, as in "&frac12;".
        while (i < text.size() && digits < 48 &&
               (is_alpha(text[i]) || (digits > 0 && is_digit(text[i])))) {
            ++i;
            ++digits;
        }
    }
    // A run cut short by its length limit also ends here, since the next character is then not
    // ";". For "&#123;" at 0, `i` stops at 5 and the length is 6.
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
            // Setting bit 0x20 lowercases a letter, so "F" and "f" both give 15.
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
    // Text of more than one code point leaves `i` short of the end and cannot be matched as one
    // unit.
    return i == length ? code_point : UNMATCHABLE;
}

// Unicode simple case folding; ASCII, the bulk of most text, without a call.
UChar32 fold(UChar32 c)
{
    // Negative values also come from U8_NEXT on malformed bytes; they stay out of u_foldCase.
    if (c < 0)
        return UNMATCHABLE;
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

} // namespace

HtmlHighlighter::HtmlHighlighter(const QString& query)
{
    for (const uint code_point : query.toUcs4())
        m_pattern.push_back(fold(static_cast<UChar32>(code_point)));
    m_failure.assign(m_pattern.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 1; i < m_pattern.size(); ++i) {
        // Falls back to ever shorter prefixes until one can be extended. "abab" gives the table 0,
        // 0, 1, 2.
        while (k > 0 && m_pattern[i] != m_pattern[k])
            k = m_failure[k - 1];
        if (m_pattern[i] == m_pattern[k])
            ++k;
        m_failure[i] = k;
    }
}

void HtmlHighlighter::highlight_into(std::string_view html, std::string& out)
{
    // highlight_run reads m_pattern[matched] without a check, so an empty pattern must not get
    // there.
    if (is_empty()) {
        out.append(html);
        return;
    }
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

std::string HtmlHighlighter::highlighted(std::string_view html, const QString& query)
{
    HtmlHighlighter highlighter(query);
    std::string out;
    highlighter.highlight_into(html, out);
    return out;
}

void HtmlHighlighter::highlight_run(std::string_view run, std::string& out)
{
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
            // Moves `i` past at least one byte even when the bytes are malformed, so the loop
            // always advances.
            U8_NEXT(run.data(), i, length, c);
        }
        c = fold(c);
        m_starts.push_back(static_cast<std::size_t>(start));

        // After "aa" of the pattern "aab", a third "a" drops `matched` from 2 to 1, then the next
        // test raises it to 2 again; no text is read twice.
        while (matched > 0 && m_pattern[matched] != c)
            matched = m_failure[matched - 1];
        if (m_pattern[matched] == c)
            ++matched;
        if (matched == m_pattern.size()) {
            // Each unit has one entry in m_starts, so counting back `matched` entries finds the
            // first byte of the match. For the query "a&b" in "a&amp;b" the starts are 0, 1 and 6,
            // which gives `from` 0 and `to` 7.
            const std::size_t from = m_starts[m_starts.size() - matched];
            const auto to = static_cast<std::size_t>(i);
            out.append(run.substr(copied, from - copied));
            out.append(OPEN);
            out.append(run.substr(from, to - from));
            out.append(CLOSE);
            copied = to;
            matched = 0; // occurrences never overlap
        }
    }
    // Copies what follows the last match, or the whole run when there was none.
    out.append(run.substr(copied));
}
