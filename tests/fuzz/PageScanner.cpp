/*
 * Splits HTML into tags much as a browser's tokenizer does and lists what in them could load or
 * run code. The tag reader yields names in lower case, decoded attribute values and the offset of
 * each "<". A shared check then goes over one tag at a time: its element, its event handlers, its
 * URLs and its inline style. Fragments get the strict form of that check throughout, while a whole
 * page first has its opening scripts and style blocks matched in order, and is strict from the
 * first tag after them. Nothing is kept between calls, and an empty result means that no problem
 * was found.
 */
#include "PageScanner.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The vertical tab is not among them, so it becomes part of a name or value instead of ending it.
bool is_html_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Bytes outside A to Z pass through unchanged, so UTF-8 sequences survive and a lowered text keeps
// its length and offsets.
char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), ascii_lower);
    return result;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal and needs
// no check of its own.
bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Appends one code point as one to four bytes: U+00A0 gives C2 (0xC0 | 2) and A0 (0x80 | 0x20).
void append_utf8(std::string& out, std::uint32_t cp)
{
    // Zero, surrogates and values past the Unicode range become U+FFFD, so the output stays valid
    // UTF-8 whatever number a reference spells.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Elements whose contents the tokenizer reads as raw text up to their end tag.
constexpr std::array<std::string_view, 9> RAW_TEXT_ELEMENTS{
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};

// Elements that load or run code, or change how the rest of the page is read.
constexpr std::array<std::string_view, 16> ACTIVE_ELEMENTS{
    "script", "style", "iframe", "frame", "frameset", "object", "embed",    "applet",
    "base",   "meta",  "link",   "form",  "svg",      "math",   "template", "noscript"};

// Attributes whose value the browser follows as a URL.
constexpr std::array<std::string_view, 14> URL_ATTRIBUTES{
    "href",   "src",    "action", "formaction", "xlink:href", "poster",   "background",
    "lowsrc", "dynsrc", "cite",   "data",       "codebase",   "manifest", "ping"};

// The named references that can spell out a scheme or hide its separator.
struct NamedReference
{
    // Written without "&" and ";" and matched with case, so "Tab" is found but "tab" is not.
    std::string_view name;
    std::string_view text;
};
// No name here is the beginning of another, so the order of the entries does not affect which one
// matches. Adding a name that breaks this means putting the longer one first.
constexpr std::array<NamedReference, 14> NAMED_REFERENCES{{{"amp", "&"},
                                                           {"lt", "<"},
                                                           {"gt", ">"},
                                                           {"quot", "\""},
                                                           {"apos", "'"},
                                                           {"colon", ":"},
                                                           {"Tab", "\t"},
                                                           {"NewLine", "\n"},
                                                           {"nbsp", "\xC2\xA0"},
                                                           {"sol", "/"},
                                                           {"lpar", "("},
                                                           {"rpar", ")"},
                                                           {"period", "."},
                                                           {"comma", ","}}};

// The page's own style blocks: the highlight and font rules, and the rules of
// folds and cards.
constexpr int MAX_HEAD_STYLES = 3;

// The comparison is exact; callers rely on the tag reader having lowered element and attribute
// names already.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Where a comment that opens at `open` ("<!--") ends: the earliest point at
// which a browser might end it, so that nothing after it goes unseen.
std::size_t comment_end(std::string_view html, std::size_t open)
{
    // The caller has matched "<!--" at this place, so body is at most the text's size and the
    // substr calls below cannot throw.
    const std::size_t body = open + 4;
    // "<!-->" and "<!--->" are complete comments. Searching only for "-->" from here would swallow
    // the markup that follows them.
    if (starts_with(html.substr(body), ">"))
        return body + 1;
    if (starts_with(html.substr(body), "->"))
        return body + 2;
    // A comment without any closer runs to the end of the text. Otherwise the nearer closer wins,
    // so in "<!--a--!><b>-->" the <b> is still seen.
    std::size_t end = html.size();
    for (std::string_view closer : {std::string_view("-->"), std::string_view("--!>")}) {
        const std::size_t at = html.find(closer, body);
        if (at != std::string_view::npos)
            end = std::min(end, at + closer.size());
    }
    return end;
}

} // namespace

// Copies the text and replaces numeric references and the listed named ones in a single pass.
// Decoded output is not read again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string PageScanner::decode_character_references(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        std::size_t j = i + 1;
        if (j < text.size() && text[j] == '#') {
            ++j;
            const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
            if (hex)
                ++j;
            // Remembers where the digits begin, so that a reference without any can be told from
            // one whose value is zero.
            const std::size_t digits = j;
            std::uint64_t cp = 0;
            while (j < text.size()) {
                const char c = text[j];
                int digit = -1;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                if (digit < 0)
                    break;
                // Clamped on each digit, so a long run of digits cannot overflow. 0x110000 is just
                // past the last code point, which append_utf8 turns into U+FFFD. For "&#x6A;" the
                // value goes 6, then 6 * 16 + 10 = 106, the letter j.
                cp = std::min<std::uint64_t>(cp * (hex ? 16 : 10) + digit, 0x110000);
                ++j;
            }
            if (j == digits) { // "&#" without digits stays as written
                // Only the "&" is copied; the "#" and a possible "x" follow as ordinary characters
                // in the next rounds.
                out += text[i++];
                continue;
            }
            // The semicolon is optional: "&#106avascript" decodes to "javascript", because the
            // digits end at the "a".
            if (j < text.size() && text[j] == ';')
                ++j;
            append_utf8(out, static_cast<std::uint32_t>(cp));
            i = j;
            continue;
        }
        bool decoded = false;
        for (const NamedReference& reference : NAMED_REFERENCES) {
            if (starts_with(text.substr(j), reference.name)) {
                std::size_t end = j + reference.name.size();
                if (end < text.size() && text[end] == ';')
                    ++end;
                out += reference.text;
                i = end;
                decoded = true;
                break;
            }
        }
        if (!decoded)
            out += text[i++];
    }
    return out;
}

// Walks from one "<" to the next and returns start and end tags in document order. The position
// moves forward on every round, so cut-off or malformed input ends the walk at the end of the
// text.
std::vector<PageScanner::Tag> PageScanner::tags(std::string_view html)
{
    std::vector<Tag> result;
    std::size_t i = 0;
    const std::size_t n = html.size();
    while (i < n) {
        const std::size_t open = html.find('<', i);
        // A "<" as the very last character has nothing after it and opens no tag.
        if (open == std::string_view::npos || open + 1 >= n)
            break;
        const char next = html[open + 1];
        if (next == '!' || next == '?') {
            if (starts_with(html.substr(open), "<!--")) {
                i = comment_end(html, open);
            } else {
                // Other "<!" and "<?" constructs, a doctype for instance, are skipped up to the
                // first ">".
                const std::size_t close = html.find('>', open);
                i = close == std::string_view::npos ? n : close + 1;
            }
            continue;
        }
        Tag tag;
        tag.offset = open;
        std::size_t j = open + 1;
        if (next == '/') {
            tag.closing = true;
            ++j;
        }
        if (j >= n || !is_ascii_letter(html[j])) {
            // Continues right after this "<", not after what was looked at, so "<<b>" still yields
            // the b tag.
            i = open + 1; // a "<" that opens no tag is text
            continue;
        }
        // A slash ends the name just as a space does: "<svg/onload=x>" is the element svg with an
        // attribute onload.
        while (j < n && !is_html_space(html[j]) && html[j] != '/' && html[j] != '>')
            tag.name += ascii_lower(html[j++]);
        // Attributes, as the tokenizer reads them (end tags have them too,
        // though the browser ignores them there).
        while (j < n && html[j] != '>') {
            if (is_html_space(html[j]) || html[j] == '/') {
                ++j;
                continue;
            }
            Attribute attribute;
            // The first character is taken whatever it is, which guarantees progress when an
            // attribute begins with "=".
            attribute.name += ascii_lower(html[j++]); // may be "="
            while (j < n && !is_html_space(html[j]) && html[j] != '/' && html[j] != '>' &&
                   html[j] != '=')
                attribute.name += ascii_lower(html[j++]);
            // Spaces may stand on both sides of the "=", so "href = x" is one attribute with a
            // value, not three names.
            while (j < n && is_html_space(html[j]))
                ++j;
            if (j < n && html[j] == '=') {
                ++j;
                while (j < n && is_html_space(html[j]))
                    ++j;
                std::string raw;
                if (j < n && (html[j] == '"' || html[j] == '\'')) {
                    const char quote = html[j++];
                    // Inside quotes a ">" belongs to the value and does not end the tag. Without a
                    // closing quote the value takes the rest of the text.
                    const std::size_t close = html.find(quote, j);
                    const std::size_t end = close == std::string_view::npos ? n : close;
                    raw = html.substr(j, end - j);
                    j = close == std::string_view::npos ? n : close + 1;
                } else {
                    // Unlike in a name, a slash does not end an unquoted value, so href=a/b keeps
                    // its whole path.
                    while (j < n && !is_html_space(html[j]) && html[j] != '>')
                        raw += html[j++];
                }
                attribute.value = decode_character_references(raw);
            }
            // Repeated attributes are all kept, so each of them gets checked.
            tag.attributes.push_back(std::move(attribute));
        }
        // A tag that the text cuts off before its ">" is still recorded, and the walk then ends.
        i = j < n ? j + 1 : n;
        const bool raw_text = !tag.closing && contains(RAW_TEXT_ELEMENTS, tag.name);
        // Copied because the move on the next line empties the tag, while the name is still needed
        // for the search.
        const std::string name = tag.name;
        result.push_back(std::move(tag));
        if (raw_text) {
            // Up to the matching end tag, whatever case it is written in.
            const std::string haystack = lower(html.substr(i));
            // Lowering keeps the length, so an offset found here also holds in html. Reading
            // resumes at the end tag itself, which makes it the next entry of the result;
            // page_problems relies on that to find where a sheet ends.
            const std::size_t end = haystack.find("</" + name);
            i = end == std::string::npos ? n : i + end;
        }
    }
    return result;
}

// Brings a URL to the form in which its scheme can be compared: tabs and line breaks removed
// anywhere, letters lowered, leading spaces and control characters dropped. " Java\nScript:x"
// becomes "javascript:x".
std::string PageScanner::normalised_url(std::string_view value)
{
    std::string url;
    for (char c : value) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        url += ascii_lower(c);
    }
    // The cast keeps UTF-8 bytes from counting as negative and being dropped. If nothing is left,
    // first equals the size and substr returns an empty string.
    const std::size_t first =
        std::find_if(url.begin(), url.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 0x20; }) -
        url.begin();
    return url.substr(first);
}

// Expects a value whose character references are already decoded. Relative URLs and schemes not
// named here yield false.
bool PageScanner::is_script_url(std::string_view value)
{
    const std::string url = normalised_url(value);
    if (starts_with(url, "javascript:") || starts_with(url, "vbscript:"))
        return true;
    // A data URL counts as script unless it starts with one of four image types; data:text/html
    // and data:image/svg+xml therefore both count.
    if (starts_with(url, "data:")) {
        for (std::string_view image :
             {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/webp"}) {
            if (starts_with(url, image))
                return false;
        }
        return true;
    }
    return false;
}

namespace {

// Appends one line for each finding, and one tag can give several. scripts_allowed lifts only the
// element test; attributes are examined either way, on end tags too.
void check_tag(const PageScanner::Tag& tag, bool scripts_allowed,
               std::vector<std::string>& problems)
{
    const std::string where = " at offset " + std::to_string(tag.offset);
    if (!tag.closing && contains(ACTIVE_ELEMENTS, tag.name) && !scripts_allowed)
        problems.push_back("element <" + tag.name + ">" + where);
    for (const PageScanner::Attribute& attribute : tag.attributes) {
        // Matches by prefix instead of by a list of events, so a handler name unknown here is
        // reported as well.
        if (starts_with(attribute.name, "on"))
            problems.push_back("event-handler attribute " + attribute.name + " on <" + tag.name +
                               ">" + where);
        if (contains(URL_ATTRIBUTES, attribute.name) && PageScanner::is_script_url(attribute.value))
            problems.push_back("script URL in " + attribute.name + " of <" + tag.name + ">" +
                               where);
        if (attribute.name == "srcset" || attribute.name == "imagesrcset") {
            // Candidates separated by commas, each a URL and a descriptor.
            std::string_view list = attribute.value;
            while (!list.empty()) {
                // Without a comma the substr takes the whole rest. A comma inside a data URL only
                // cuts it in two: "data:image/png;base64,AA" gives an image URL and "AA", neither
                // of them script.
                const std::size_t comma = list.find(',');
                if (PageScanner::is_script_url(list.substr(0, comma)))
                    problems.push_back("script URL in srcset of <" + tag.name + ">" + where);
                list =
                    comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
        }
        if (attribute.name == "style") {
            const std::string style = lower(attribute.value);
            if (style.find("expression(") != std::string::npos ||
                style.find("javascript:") != std::string::npos ||
                style.find("url(") != std::string::npos)
                problems.push_back("style attribute that loads or runs code on <" + tag.name + ">" +
                                   where);
        }
    }
}

} // namespace

// For HTML that may hold no active element at all, such as the output for a message.
std::vector<std::string> PageScanner::fragment_problems(std::string_view html)
{
    std::vector<std::string> problems;
    for (const Tag& tag : tags(html))
        check_tag(tag, false, problems);
    return problems;
}

// Tells the page's own head from what follows by position: tags are consumed as long as they fit
// the expected sequence, and the first that does not starts the strictly checked part.
std::vector<std::string> PageScanner::page_problems(std::string_view page)
{
    if (!starts_with(page, "<body>"))
        return fragment_problems(page); // a notice page: a heading alone

    std::vector<std::string> problems;
    const std::vector<Tag> all = tags(page);
    // <body>, <script src=...></script>, <script></script>, then the two style
    // blocks and, on pages that fold or show cards, a third; everything after
    // that comes from the messages.
    std::size_t head_tags = 0;
    int scripts = 0;
    int styles = 0;
    // Starts at 1 because entry 0 is the <body> tag.
    for (std::size_t k = 1; k < all.size(); ++k) {
        const Tag& tag = all[k];
        if (tag.name == "script" && scripts < 2) {
            if (!tag.closing) {
                // Scripts are counted at their end tags, so zero means that this is the first one.
                // It must have an https src and the second must not, hence a problem whenever the
                // two flags differ.
                const bool loader = scripts == 0;
                const bool has_src = std::any_of(
                    tag.attributes.begin(), tag.attributes.end(), [](const Attribute& attribute) {
                        return attribute.name == "src" &&
                               starts_with(normalised_url(attribute.value), "https://");
                    });
                if (loader != has_src)
                    problems.push_back(loader ? "the MathJax loader has no https src"
                                              : "the MathJax configuration has a src");
            } else {
                ++scripts;
            }
            continue;
        }
        // Style blocks count as the page's own only after both scripts. One beyond the maximum
        // ends the head and is then reported as an active element.
        if (tag.name == "style" && scripts == 2 && styles < MAX_HEAD_STYLES) {
            if (tag.closing) {
                ++styles;
            } else if (k + 1 < all.size()) {
                // The sheet's text, up to its end tag: rules only, nothing loaded.
                const std::size_t open_end = page.find('>', tag.offset);
                // The contents of a style element are raw text, so the next entry is its end tag
                // and its offset closes the sheet.
                const std::size_t text_end = all[k + 1].offset;
                if (open_end != std::string_view::npos && open_end < text_end) {
                    const std::string sheet =
                        lower(page.substr(open_end + 1, text_end - open_end - 1));
                    for (std::string_view loads : {"url(", "@import", "expression(", "javascript:"})
                        if (sheet.find(loads) != std::string::npos)
                            problems.push_back("a style block of the page loads or runs code");
                }
            }
            continue;
        }
        head_tags = k;
        break;
    }
    if (all.empty() || all[0].name != "body" || all[0].closing)
        problems.push_back("the page does not begin with <body>");
    if (scripts != 2)
        problems.push_back("the page does not open with the two MathJax scripts");
    // Zero means that the loop never met a tag outside the head, since it starts at 1; all tags
    // then belong to the head.
    if (head_tags == 0)
        head_tags = all.size();
    for (std::size_t k = 1; k < head_tags; ++k)
        check_tag(all[k], true, problems);
    for (std::size_t k = head_tags; k < all.size(); ++k) {
        // The end tag of the body is passed over only as the page's last tag; anywhere earlier it
        // is checked like the rest.
        if (all[k].name == "body" && all[k].closing && k + 1 == all.size())
            continue;
        check_tag(all[k], false, problems);
    }
    return problems;
}
