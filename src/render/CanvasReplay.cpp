/*
 * Rebuilds the text of canvas documents step by step from the calls that created and edited them,
 * and gives a card for each step. create() stores a document under its id; update() finds it
 * again, picks the version to start from, runs the edits through apply() and stores the result as
 * the latest text. Both take the content from the call's JSON and the ids and versions from the
 * reply, and both end in _card_of(). Calls must come in conversation order, since each update
 * builds on what earlier ones stored, and the search and card budgets run down across them.
 */
#include "CanvasReplay.h"

#include "TextRules.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <re2/re2.h>

namespace {

// Canvas calls are flat objects; anything deeper is not one.
constexpr int MAX_CALL_DEPTH = 16;

std::optional<std::int64_t> number_of(RecordView value)
{
    if (const auto number = value.if_int64())
        return number;
    // An unsigned number above INT64_MAX counts as no number, as the cast would turn it negative.
    if (const auto number = value.if_uint64(); number && *number <= std::uint64_t{INT64_MAX})
        return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

// What the tool's reply says of the document: metadata.canvas.
struct CanvasReply
{
    explicit CanvasReply(RecordView reply) : canvas(reply.find("metadata").find("canvas")) {}

    RecordView canvas;

    std::string_view textdoc_id() const { return canvas.find("textdoc_id").as_string(); }
    std::string_view title() const { return canvas.find("title").as_string(); }
    std::string_view type() const { return canvas.find("textdoc_type").as_string(); }
    std::optional<std::int64_t> version() const { return number_of(canvas.find("version")); }
    std::optional<std::int64_t> from_version() const
    {
        return number_of(canvas.find("from_version"));
    }
    bool is_failure() const { return canvas.find("is_failure").if_bool().value_or(false); }
    // The error's name when it is one ("no_matches"), for the note.
    std::string_view error_type() const
    {
        const std::string_view error = canvas.find("error_type").as_string();
        // The name is put into a note as it stands, so anything but up to 64 ASCII letters, digits
        // and underscores is dropped, and the note then does without it.
        const bool is_name = !error.empty() && error.size() <= 64 &&
                             std::all_of(error.begin(), error.end(), [](char c) {
                                 return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                        (c >= '0' && c <= '9') || c == '_';
                             });
        return is_name ? error : std::string_view();
    }
};

// The call is the text of a message, parsed here on its own: members of it
// and of its edits are read from that parse, not from the record.
const boost::json::value* parsed_member(const boost::json::value& value, std::string_view key)
{
    const boost::json::object* object = value.if_object();
    return object != nullptr ? object->if_contains(key) : nullptr;
}

// The view points into `value`, so the parsed call must outlive it; a missing member and one that
// is not a string both give nullopt.
std::optional<std::string_view> parsed_text(const boost::json::value& value, std::string_view key)
{
    const boost::json::value* member = parsed_member(value, key);
    if (member == nullptr || !member->is_string())
        return std::nullopt;
    return std::string_view(member->get_string());
}

bool parsed_flag(const boost::json::value& value, std::string_view key)
{
    const boost::json::value* member = parsed_member(value, key);
    return member != nullptr && member->is_bool() && member->get_bool();
}

std::optional<boost::json::value> parsed_call(std::string_view call_text)
{
    boost::json::parse_options options;
    options.max_depth = MAX_CALL_DEPTH;
    boost::system::error_code error;
    // With an error code given, malformed or too deeply nested text sets `error` instead of
    // throwing.
    boost::json::value value = boost::json::parse(call_text, error, {}, options);
    if (error || !value.is_object())
        return std::nullopt;
    return value;
}

// The bytes of the UTF-8 character that starts at `at`; 1 for a stray byte.
std::size_t character_length(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte promises a length, which the end of the text and the bytes that follow can cut
    // short: E2 82 AC gives 3, E2 82 followed by "a" gives 2, and E2 followed by "a" gives 1. The
    // result is at least 1, so a caller that steps by it moves on.
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
            return k;
    return length;
}

std::string edit_name(std::size_t index, std::size_t count)
{
    return count == 1 ? std::string("The edit") : "Edit " + std::to_string(index + 1);
}

std::string note_of(CanvasReplay::Outcome outcome, std::size_t index, std::size_t count)
{
    const std::string edit = edit_name(index, count);
    switch (outcome) {
    case CanvasReplay::Outcome::BAD_PATTERN:
        return edit + " was left out: its pattern is not one this viewer can read.";
    case CanvasReplay::Outcome::NO_MATCH:
        return edit + " was left out: its pattern matches nothing in the document.";
    case CanvasReplay::Outcome::TOO_LONG:
        return edit + " was left out: it would make the document longer than " +
               std::to_string(CanvasReplay::MAX_DOCUMENT_BYTES / (1024 * 1024)) + " MB.";
    case CanvasReplay::Outcome::TOO_COSTLY:
        return edit + " was left out: replaying it would take too long.";
    case CanvasReplay::Outcome::APPLIED:
        break;
    }
    return {};
}

} // namespace

// Replaces the first match, or every match when edit.multiple is set. `document` changes only when
// the outcome is APPLIED, while `search_budget` is charged for each search made, whatever the
// outcome.
CanvasReplay::Outcome CanvasReplay::apply(std::string& document, const Edit& edit,
                                          std::uint64_t& search_budget)
{
    if (edit.pattern.size() > MAX_PATTERN_BYTES)
        return Outcome::BAD_PATTERN;
    RE2::Options options;
    options.set_log_errors(false);
    // "." matches line ends too, so ".*" takes in a text of several lines whole.
    options.set_dot_nl(true);
    options.set_max_mem(MAX_PATTERN_PROGRAM_BYTES);
    const RE2 pattern(re2::StringPiece(edit.pattern.data(), edit.pattern.size()), options);
    if (!pattern.ok())
        return Outcome::BAD_PATTERN;

    // A document already over the maximum can still be edited, as long as it grows no longer than
    // it is now.
    const std::size_t limit = std::max(MAX_DOCUMENT_BYTES, document.size());
    // `text` and its matches point into the document's own buffer, so the result is gathered in
    // `edited` and the document stays untouched until the loop is over.
    const re2::StringPiece text(document.data(), document.size());
    std::string edited;
    std::size_t copied = 0;
    std::size_t search_from = 0;
    std::size_t last_end = std::string::npos;
    bool matched = false;
    // The end itself is searched too, so that an empty document or a pattern such as "$" can match
    // there.
    while (search_from <= document.size()) {
        // A search may read up to the end of the text before it answers; that
        // is what it is charged, so a pattern that makes every search read to
        // the end runs out of budget instead of taking quadratic time.
        const std::uint64_t cost = document.size() - search_from + 1;
        if (cost > search_budget)
            return Outcome::TOO_COSTLY;
        search_budget -= cost;
        re2::StringPiece match;
        if (!pattern.Match(text, search_from, document.size(), RE2::UNANCHORED, &match, 1))
            break;
        const auto begin = static_cast<std::size_t>(match.data() - document.data());
        const std::size_t end = begin + match.size();
        // An empty match where the last match ended is no occurrence of its
        // own (".*" matches the whole text, not the text and then nothing).
        if (match.empty() && begin == last_end) {
            if (begin >= document.size())
                break;
            // Stepping by a whole character keeps an empty match from putting a replacement inside
            // a UTF-8 sequence. The skipped character is not lost, because `copied` stays behind.
            // With "a*" replaced by "-" throughout "baac", matches are taken at 0, at 1 to 3 and
            // at 4, which gives "-b-c-".
            search_from = begin + character_length(document, begin);
            continue;
        }
        edited.append(document, copied, begin - copied);
        // The replacement goes in literally; group references in it are not expanded.
        edited.append(edit.replacement);
        if (edited.size() > limit)
            return Outcome::TOO_LONG;
        copied = end;
        last_end = end;
        matched = true;
        if (!edit.multiple)
            break;
        search_from = end;
    }
    if (!matched)
        return Outcome::NO_MATCH;
    edited.append(document, copied);
    if (edited.size() > limit)
        return Outcome::TOO_LONG;
    document = std::move(edited);
    return Outcome::APPLIED;
}

// Gives no card when the reply reports a failure or the call has no readable "content"; nothing is
// stored then, and the last used document stays the same.
std::optional<CanvasCard> CanvasReplay::create(std::string_view call_text, RecordView reply)
{
    const CanvasReply canvas(reply);
    if (canvas.is_failure())
        return std::nullopt;
    const std::optional<boost::json::value> call = parsed_call(call_text);
    const auto content = call ? parsed_text(*call, "content") : std::nullopt;
    if (!content)
        return std::nullopt;

    std::string id(canvas.textdoc_id());
    // The made-up id keeps unnamed documents apart. An update whose reply has no id either reaches
    // the newest one through m_last_id.
    if (id.empty())
        id = "#" + std::to_string(++m_unnamed);
    Document document;
    document.title = parsed_text(*call, "name").value_or("");
    if (TextRules::trimmed(document.title).empty())
        document.title = canvas.title();
    document.type = parsed_text(*call, "type").value_or(canvas.type());
    // The latest text, the version entry and the card share this one immutable string, so keeping
    // versions costs no copies.
    document.latest = std::make_shared<const std::string>(*content);
    const std::int64_t version = canvas.version().value_or(1);
    document.versions[version] = document.latest;
    // A second creation under the same id replaces the document along with all its earlier
    // versions.
    const auto stored = m_documents.insert_or_assign(id, std::move(document)).first;
    m_last_id = id;
    // The card gets the version as the reply states it, not the 1 assumed above for the entry in
    // `versions`.
    return _card_of(stored->second, stored->second.latest, canvas.version(), {});
}

CanvasCard CanvasReplay::update(std::string_view call_text, RecordView reply)
{
    const CanvasReply canvas(reply);
    const std::string_view named = canvas.textdoc_id();
    const auto found = m_documents.find(named.empty() ? std::string_view(m_last_id) : named);
    if (found == m_documents.end()) {
        CanvasCard card;
        card.title = canvas.title();
        card.notes.emplace_back("The document this edit changes is not in this conversation.");
        return card;
    }
    Document& document = found->second;
    // Set before the checks for failure, so even a failed edit makes this the document that a
    // later reply without an id refers to.
    m_last_id = found->first;

    std::shared_ptr<const std::string> base = document.latest;
    if (const auto from = canvas.from_version()) {
        // An edit starts from the version the reply names, if that one is known, and otherwise
        // from the latest text.
        if (const auto version = document.versions.find(*from); version != document.versions.end())
            base = version->second;
    }
    if (canvas.is_failure()) {
        const std::string_view error = canvas.error_type();
        return _card_of(document, base, std::nullopt,
                        {"ChatGPT could not make this edit" +
                         (error.empty() ? std::string() : " (" + std::string(error) + ")") +
                         "; the document is as it was."});
    }

    const std::optional<boost::json::value> call = parsed_call(call_text);
    const boost::json::value* updates = call ? parsed_member(*call, "updates") : nullptr;
    if (updates == nullptr || !updates->is_array())
        return _card_of(document, base, std::nullopt,
                        {"The edit could not be read; the document is as it was."});

    std::vector<std::string> notes;
    // The edits run in order on this one copy, so each sees what the ones before it did: "a" to
    // "b" and then "b" to "c" turns "a" into "c". An edit that is left out doesn't stop those
    // after it.
    std::string edited = *base;
    bool changed = false;
    const boost::json::array& list = updates->get_array();
    for (std::size_t k = 0; k < list.size(); ++k) {
        const auto pattern = parsed_text(list[k], "pattern");
        const auto replacement = parsed_text(list[k], "replacement");
        if (!pattern || !replacement) {
            notes.push_back(edit_name(k, list.size()) + " was left out: it could not be read.");
            continue;
        }
        // Each edit may spend up to its own limit or what the page has left, whichever is less.
        // With 10 left on the page and a higher limit per edit, a search that costs 4 leaves 6 for
        // later edits, even if it found nothing.
        std::uint64_t budget = std::min(MAX_SEARCH_BYTES, m_page_search_budget);
        const std::uint64_t before = budget;
        const Outcome outcome =
            apply(edited, {*pattern, parsed_flag(list[k], "multiple"), *replacement}, budget);
        m_page_search_budget -= before - budget;
        if (outcome == Outcome::APPLIED)
            changed = true;
        else
            notes.push_back(note_of(outcome, k, list.size()));
    }
    std::shared_ptr<const std::string> result =
        changed ? std::make_shared<const std::string>(std::move(edited)) : base;
    // This holds even when no edit applied: the latest text is then the base, which may be older
    // than the latest text before.
    document.latest = result;
    if (const auto version = canvas.version())
        document.versions[*version] = result;
    return _card_of(document, std::move(result), canvas.version(), std::move(notes));
}

CanvasCard CanvasReplay::_card_of(const Document& document,
                                  std::shared_ptr<const std::string> content,
                                  std::optional<std::int64_t> version,
                                  std::vector<std::string> notes)
{
    CanvasCard card;
    card.title = document.title;
    if (document.type.starts_with("code/") || document.type == "code") {
        card.is_code = true;
        // "code/python" gives "python"; a bare "code" gives no language.
        card.language = document.type.size() > 5 ? document.type.substr(5) : std::string();
    }
    card.version = version;
    // Each card counts its full text, even when it shares the string with another. A text that
    // doesn't fit adds nothing to the sum, so a shorter one may still be shown later.
    if (content && m_card_bytes + content->size() > MAX_PAGE_CARD_BYTES) {
        notes.emplace_back(
            "This version is not shown: the page holds too much canvas text already.");
        // Drops just the card's reference; the document keeps its text, so later edits still work.
        content.reset();
    }
    if (content)
        m_card_bytes += content->size();
    card.content = std::move(content);
    card.notes = std::move(notes);
    return card;
}
