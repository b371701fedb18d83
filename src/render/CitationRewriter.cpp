#include "CitationRewriter.h"

#include "TextRules.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace {

// U+E200 to U+E206 in UTF-8: 0xEE 0x88, then 0x80 to 0x86.
constexpr char MARKER_LEAD = '\xEE';
constexpr std::string_view MARKER_OPEN = "\xEE\x88\x80";  // U+E200
constexpr std::string_view MARKER_CLOSE = "\xEE\x88\x81"; // U+E201
// The longest span from U+E200 to U+E201 that is taken for one marker.
constexpr std::size_t MAX_MARKER_BYTES = 512;

constexpr std::string_view OLD_OPEN = "\xE3\x80\x90";  // U+3010
constexpr std::string_view OLD_CLOSE = "\xE3\x80\x91"; // U+3011
// Counted in bytes with both brackets included, so text in a multi-byte script reaches it after
// fewer characters.
constexpr std::size_t MAX_OLD_MARKER_BYTES = 200;

bool is_marker_at(std::string_view text, std::size_t at)
{
    // The size test comes first because the two bytes after the lead are read. The third byte is
    // cast since char may be signed, and then 0x80 to 0x86 would be negative and fail the range
    // test.
    return at + 2 < text.size() && text[at] == MARKER_LEAD && text[at + 1] == '\x88' &&
           static_cast<unsigned char>(text[at + 2]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 2]) <= 0x86;
}

bool has_marker(std::string_view text)
{
    // 0xEE also begins other characters, up to U+EFFF, so a hit that is no marker must not end the
    // search.
    for (std::size_t at = text.find(MARKER_LEAD); at != std::string_view::npos;
         at = text.find(MARKER_LEAD, at + 1))
        if (is_marker_at(text, at))
            return true;
    return false;
}

// A position the export gives, a count of code points.
std::optional<std::uint64_t> position_of(RecordView value)
{
    if (const auto position = value.if_uint64())
        return position;
    if (const auto position = value.if_int64(); position && *position >= 0)
        return static_cast<std::uint64_t>(*position);
    return std::nullopt;
}

bool is_ascii_punctuation(char c)
{
    // The four ASCII ranges between and around the digits and letters. Space, control characters
    // and bytes from 0x80 up are outside them, so UTF-8 sequences are never split by an escape.
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

bool is_white_space_byte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether what follows a marker that goes closes a clause: then the space
// before the marker goes too, and no "colors ." is left behind.
bool ends_clause(std::string_view rest)
{
    // The end of the text counts as the end of a clause. Only one byte is looked at, so
    // punctuation outside ASCII does not count.
    return rest.empty() ||
           std::string_view(".,;:!?)\n\r").find(rest.front()) != std::string_view::npos;
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool starts_with_caseless(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // Only the text is lowered, so the prefix must be given in lower case.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(text[i]) != prefix[i])
            return false;
    return true;
}

// The addresses a page lets the reader follow.
bool is_clickable(std::string_view url)
{
    return (starts_with_caseless(url, "http://") && url.size() > 7) ||
           (starts_with_caseless(url, "https://") && url.size() > 8) ||
           (starts_with_caseless(url, "mailto:") && url.size() > 7);
}

// Text that the converter shows as typed: every ASCII punctuation character
// escaped, line ends and tabs as spaces.
void append_literal(std::string& out, std::string_view text)
{
    // For example "a_b", a line end and "c" become "a\_b c". A carriage return followed by a line
    // feed gives two spaces.
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') {
            out += ' ';
            continue;
        }
        if (is_ascii_punctuation(c))
            out += '\\';
        out += c;
    }
}

// A link destination in angle brackets, with the few characters that would
// end it or change its meaning percent-encoded.
void append_destination(std::string& out, std::string_view url)
{
    // "a b<c" becomes "<a%20b%3Cc>". A percent sign is copied as it is, so an address that is
    // already encoded is not encoded twice, and bytes above 0x7F pass through unchanged.
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '<';
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '<' || c == '>' || c == '\\') {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '>';
}

void append_link(std::string& out, std::string_view label, std::string_view url)
{
    out += '[';
    // A link without a visible label would give the reader nothing to click, so the address itself
    // becomes the label, escaped like any other.
    append_literal(out, TextRules::trimmed(label).empty() ? url : label);
    out += "](";
    append_destination(out, url);
    out += ')';
}

// "[label](url), [label](url)" for the entries of `entries` that have a
// clickable url, each url once; the label is the first filled text of the
// keys in `label_keys`.
std::string link_list(RecordView entries, std::initializer_list<std::string_view> label_keys)
{
    std::string links;
    std::set<std::string_view> seen;
    for (const RecordView entry : entries.elements()) {
        const auto url = entry.find("url").if_string();
        if (!url || !is_clickable(*url) || !seen.insert(*url).second)
            continue;
        std::string_view label;
        for (const std::string_view key : label_keys) {
            const auto text = entry.find(key).if_string();
            if (text && !TextRules::trimmed(*text).empty()) {
                label = *text;
                break;
            }
        }
        if (!links.empty())
            links += ", ";
        append_link(links, label, *url);
    }
    return links;
}

// Whether an alt says more than brackets and separators: ChatGPT writes "()"
// for a group whose sources it dropped.
bool says_something(std::string_view alt)
{
    // "()" and "( , )" say nothing, while "(a)" does. An empty alt says nothing either, which lets
    // the caller fall back to the items.
    return std::any_of(alt.begin(), alt.end(), [](char c) {
        return !is_white_space_byte(c) && c != '(' && c != ')' && c != '[' && c != ']' &&
               c != ',' && c != ';';
    });
}

// Byte offsets of code points, for the positions the export gives in code
// points; made when first needed.
class CodePointOffsets final
{
public:
    // Keeps a view only, so the text must outlive this object.
    explicit CodePointOffsets(std::string_view text) : m_text(text) {}
    Q_DISABLE_COPY_MOVE(CodePointOffsets)

    std::optional<std::size_t> byte_offset(std::uint64_t code_point)
    {
        _make();
        // The index one past the last code point is valid and gives the size of the text, as an
        // exclusive end needs. For "a【b" the offsets are 0, 1, 4, 5: code point 2 is at byte 4, 3
        // is the end, and 4 gives nothing.
        if (code_point >= m_offsets.size())
            return std::nullopt;
        return m_offsets[code_point];
    }

    std::uint64_t code_point_at(std::size_t byte)
    {
        _make();
        // The inverse of byte_offset for a byte that starts a code point. A byte inside a
        // character gives the index of the next one.
        return static_cast<std::uint64_t>(
            std::lower_bound(m_offsets.begin(), m_offsets.end(), byte) - m_offsets.begin());
    }

private:
    void _make()
    {
        // Even an empty text gets its end offset, so an empty vector can only mean that the table
        // has not been made yet.
        if (!m_offsets.empty())
            return;
        m_offsets.reserve(m_text.size() + 1);
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the other bytes start a
        // code point.
        for (std::size_t i = 0; i < m_text.size(); ++i)
            if ((static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80)
                m_offsets.push_back(i);
        m_offsets.push_back(m_text.size()); // the end, one past the last code point
    }

    std::string_view m_text;
    std::vector<std::size_t> m_offsets;
};

// A half-open byte range of the original text and what goes in its place. An empty markdown
// deletes the range.
struct Replacement
{
    std::size_t begin;
    std::size_t end;
    std::string markdown;
};

class ReplacementPlan final
{
public:
    explicit ReplacementPlan(std::string_view text) : m_text(text), m_offsets(text) {}
    Q_DISABLE_COPY_MOVE(ReplacementPlan)

    // `type` is the reference's "type", read once by the caller.
    void add_reference(RecordView reference, std::optional<std::string_view> type)
    {
        const auto matched = reference.find("matched_text").if_string();
        // A marker of white space alone would take the spaces of the text.
        if (!matched || TextRules::trimmed(*matched).empty())
            return;
        std::string markdown;
        bool built_links = false;
        if (type != "hidden") {
            const auto alt = reference.find("alt").if_string();
            if (alt && says_something(*alt)) {
                markdown = *alt;
            } else if (const RecordView items = reference.find("items"); items.is_array()) {
                const std::string links = link_list(items, {"title", "attribution"});
                if (!links.empty()) {
                    markdown = "(" + links + ")";
                    built_links = true;
                }
            }
        }
        // An attribution names a passage of the text and stands for that
        // same passage: nothing to replace.
        if (markdown == *matched)
            return;
        const auto begin = _locate_reference(reference, *matched);
        if (!begin)
            return;
        if (built_links)
            _space_before(*begin, markdown);
        _add(*begin, *begin + matched->size(), std::move(markdown));
    }

    void add_old_citation(RecordView citation)
    {
        const auto start = position_of(citation.find("start_ix"));
        const auto end = position_of(citation.find("end_ix"));
        if (!start || !end || *end <= *start)
            return;
        const auto span = _locate_old_marker(*start, *end);
        if (!span)
            return;
        const RecordView metadata = citation.find("metadata");
        const auto url = metadata.find("url").if_string();
        const auto title = metadata.find("title").if_string();
        std::string markdown;
        if (url && is_clickable(*url)) {
            markdown = "(";
            append_link(markdown, title.value_or(std::string_view()), *url);
            markdown += ")";
        } else if (title && !TextRules::trimmed(*title).empty()) {
            markdown = "(";
            append_literal(markdown, TextRules::trimmed(*title));
            markdown += ")";
        }
        if (!markdown.empty())
            _space_before(span->first, markdown);
        _add(span->first, span->second, std::move(markdown));
    }

    void add_sources_footnote(RecordView reference)
    {
        const RecordView sources = reference.find("sources");
        if (!sources.is_array())
            return;
        const std::string links = link_list(sources, {"attribution", "title"});
        if (links.empty())
            return;
        if (!m_footnote.empty())
            m_footnote += ", ";
        m_footnote += links;
    }

    void write(std::string& out)
    {
        // Spans were added in the order of the metadata, but the copy below goes through the text
        // from front to back.
        std::sort(m_replacements.begin(), m_replacements.end(),
                  [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
        std::size_t copied = 0;
        for (const Replacement& replacement : m_replacements) {
            // Relies on sorted spans that do not overlap. Otherwise begin could lie before copied,
            // the difference would wrap around, and text would appear twice.
            out.append(m_text.substr(copied, replacement.begin - copied));
            out.append(replacement.markdown);
            copied = replacement.end;
        }
        out.append(m_text.substr(copied));
        if (!m_footnote.empty()) {
            out.append("\n\nSources: ");
            out.append(m_footnote);
        }
    }

private:
    void _add(std::size_t begin, std::size_t end, std::string markdown)
    {
        // Deleting X from "colors X." also takes the space and leaves "colors.", but in "colors X
        // and" it stays. The space must be free, or this span would overlap the one before it.
        if (markdown.empty() && begin > 0 && m_text[begin - 1] == ' ' &&
            ends_clause(m_text.substr(end)) && _is_free(begin - 1, begin))
            --begin;
        m_replacements.push_back({begin, end, std::move(markdown)});
    }

    bool _is_free(std::size_t begin, std::size_t end) const
    {
        // Half-open ranges overlap only if each begins before the other ends, so spans that merely
        // touch are both allowed.
        return std::none_of(m_replacements.begin(), m_replacements.end(),
                            [&](const Replacement& r) { return begin < r.end && r.begin < end; });
    }

    // Where the positions of the reference say, when the text there is its
    // matched_text (which tells repeated markers apart); else the first
    // occurrence that no other replacement takes.
    std::optional<std::size_t> _locate_reference(RecordView reference, std::string_view matched)
    {
        const auto start = position_of(reference.find("start_idx"));
        const auto end = position_of(reference.find("end_idx"));
        if (start && end) {
            const auto begin = m_offsets.byte_offset(*start);
            const auto stop = m_offsets.byte_offset(*end);
            if (begin && stop && *stop >= *begin &&
                m_text.substr(*begin, *stop - *begin) == matched && _is_free(*begin, *stop))
                return begin;
        }
        for (std::size_t at = m_text.find(matched); at != std::string_view::npos;
             at = m_text.find(matched, at + 1)) {
            if (_is_free(at, at + matched.size()))
                return at;
        }
        return std::nullopt;
    }

    // The 【...】 span at the citation's code points; else, as when the text
    // was trimmed in front, the free span of the same length nearest to them.
    std::optional<std::pair<std::size_t, std::size_t>> _locate_old_marker(std::uint64_t start,
                                                                          std::uint64_t end)
    {
        const auto begin = m_offsets.byte_offset(start);
        const auto stop = m_offsets.byte_offset(end);
        if (begin && stop && _is_old_marker(*begin, *stop) && _is_free(*begin, *stop))
            return std::pair{*begin, *stop};

        std::optional<std::pair<std::size_t, std::size_t>> nearest;
        std::uint64_t nearest_distance = 0;
        for (std::size_t at = m_text.find(OLD_OPEN); at != std::string_view::npos;
             at = m_text.find(OLD_OPEN, at + 1)) {
            const std::size_t close = m_text.find(OLD_CLOSE, at + OLD_OPEN.size());
            // With no closing bracket after this point, no later opening one can have a partner
            // either.
            if (close == std::string_view::npos)
                break;
            const std::size_t after = close + OLD_CLOSE.size();
            if (!_is_old_marker(at, after) || !_is_free(at, after))
                continue;
            const std::uint64_t first = m_offsets.code_point_at(at);
            // Both lengths are in code points. If two characters were trimmed in front, a citation
            // at 10 to 15 finds its marker at 8 to 13: the length is 5 in both, the distance 2.
            if (m_offsets.code_point_at(after) - first != end - start)
                continue;
            const std::uint64_t distance = first > start ? first - start : start - first;
            // The strict comparison keeps the earlier of two spans that are equally near.
            if (!nearest || distance < nearest_distance) {
                nearest = std::pair{at, after};
                nearest_distance = distance;
            }
        }
        return nearest;
    }

    bool _is_old_marker(std::size_t begin, std::size_t end) const
    {
        if (end <= begin || end - begin > MAX_OLD_MARKER_BYTES ||
            end - begin < OLD_OPEN.size() + OLD_CLOSE.size())
            return false;
        const std::string_view span = m_text.substr(begin, end - begin);
        // A line end or a second opening bracket inside means that the closing bracket belongs to
        // something else. The caller's search then goes on and can still find the inner span.
        return span.starts_with(OLD_OPEN) && span.ends_with(OLD_CLOSE) &&
               span.find('\n') == std::string_view::npos &&
               span.substr(OLD_OPEN.size()).find(OLD_OPEN) == std::string_view::npos;
    }

    // Links put in where a word ends get a space before them.
    void _space_before(std::size_t begin, std::string& markdown) const
    {
        if (begin > 0 && !is_white_space_byte(m_text[begin - 1]))
            markdown.insert(markdown.begin(), ' ');
    }

    std::string_view m_text;
    CodePointOffsets m_offsets;
    std::vector<Replacement> m_replacements;
    std::string m_footnote;
};

// `in` without its private-use markers, appended to `out`.
void append_without_markers(std::string_view in, std::string& out)
{
    // The output may already hold text from the caller, and a space at its end must not be removed
    // for a marker at the start of this input.
    const std::size_t start = out.size();
    std::size_t copied = 0;
    std::size_t at = in.find(MARKER_LEAD);
    while (at != std::string_view::npos) {
        if (!is_marker_at(in, at)) {
            at = in.find(MARKER_LEAD, at + 1);
            continue;
        }
        out.append(in.substr(copied, at - copied));
        // Each marker character is three bytes long, so the size of the opening one fits all. By
        // default only the character itself goes and the text after it stays.
        std::size_t resume = at + MARKER_OPEN.size();
        if (in.substr(at, MARKER_OPEN.size()) == MARKER_OPEN) {
            // A marker that no reference explains: its inside is ids
            // ("cite", "turn0search3"), never text for the reader.
            const std::size_t close = in.find(MARKER_CLOSE, resume);
            // The distance runs from the first byte of the opening character to the first byte of
            // the closing one. If the closing one is missing or too far away, only the opening
            // character is dropped, so a stray one cannot swallow a long passage.
            if (close != std::string_view::npos && close - at <= MAX_MARKER_BYTES) {
                const std::string_view inside = in.substr(resume, close - resume);
                if (inside.find('\n') == std::string_view::npos &&
                    inside.find(MARKER_OPEN) == std::string_view::npos) {
                    resume = close + MARKER_CLOSE.size();
                    if (out.size() > start && out.back() == ' ' && ends_clause(in.substr(resume)))
                        out.pop_back();
                }
            }
        }
        copied = resume;
        at = in.find(MARKER_LEAD, resume);
    }
    out.append(in.substr(copied));
}

} // namespace

bool CitationRewriter::rewrite_into(RecordView message, std::string_view text, std::string& out)
{
    const RecordView metadata = message.find("metadata");
    // A list that is no array counts as none (the size of an object would
    // count its members).
    const RecordView references = metadata.find("content_references").if_array();
    const RecordView citations = metadata.find("citations").if_array();
    const bool explained = !references.empty() || !citations.empty();
    if (!explained && !has_marker(text))
        return false;

    ReplacementPlan plan(text);
    for (const RecordView reference : references.elements()) {
        const auto type = reference.find("type").if_string();
        if (type == "sources_footnote")
            plan.add_sources_footnote(reference);
        plan.add_reference(reference, type);
    }
    for (const RecordView citation : citations.elements())
        plan.add_old_citation(citation);

    std::string replaced;
    replaced.reserve(text.size() + text.size() / 4);
    plan.write(replaced);
    out.reserve(out.size() + replaced.size());
    append_without_markers(replaced, out);
    return true;
}

std::string CitationRewriter::rewrite(RecordView message, std::string_view text)
{
    std::string out;
    if (!rewrite_into(message, text, out))
        out.assign(text);
    return out;
}
