/*
 * Feeds one fuzzer input at a time to the code under test and collects a line for each property
 * that fails; an empty list means the input passed. The reader entry points read the same bytes
 * twice, once with the default parsing and once in one piece, check the first result and compare
 * the two. Records kept by a read, or parsed straight from the input, go through check_record,
 * which compares the model with slower reference code, renders the page with and without linkers
 * and inspects its grouped items. The canvas and Markdown bodies first require UTF-8 input, then
 * compare each edit or rewrite with what went in. The converter and the renderer are shared by all
 * runs in a process, while the problem list is passed by reference through the helpers.
 */
#include "FuzzChecks.h"

#include "PageScanner.h"

#include <CanvasReplay.h>
#include <CitationRewriter.h>
#include <ConversationMatcher.h>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <ExportArchiveReader.h>
#include <ExportLoadError.h>
#include <ExportReader.h>
#include <ImageLinker.h>
#include <MarkdownConverter.h>
#include <MediaLinker.h>
#include <MessageExtractor.h>
#include <optional>
#include <PageItemGrouper.h>
#include <QString>
#include <RecordComparison.h>
#include <RecordDocumentParser.h>
#include <RecordJsonWriter.h>
#include <TextRules.h>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <ZipArchive.h>

namespace {

// A failed read must start with this prefix. The one exception is NO_MEMBER, which
// check_read_result accepts only for archives.
constexpr std::string_view ERROR_PREFIX = "Error loading conversations: ";
constexpr std::string_view NO_MEMBER = "No conversations.json found in the zip file";

// Records that pass the reader are handed to the window; check what the
// window does with them, on the first few only, to keep each run short.
constexpr std::size_t RECORDS_RENDERED = 4;

// Pages of a hostile record stay readable by the scanner; beyond this size the
// scan is skipped (the fuzzer's inputs are small, the page is not).
constexpr qsizetype PAGE_SCAN_LIMIT = 4 << 20;

// Built on the first call and kept for the whole process, so the many short runs don't pay for it
// again. The markdown body uses it directly, and renderer() builds on the same object.
const MarkdownConverter& converter()
{
    static const MarkdownConverter md;
    return md;
}

// Calling converter() while this static is being built completes the converter first. Statics are
// destroyed in reverse order, so the converter also outlives the renderer.
const ConversationRenderer& renderer()
{
    static const ConversationRenderer renderer(converter());
    return renderer;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Gives every image part an address, so the page shows every image a record
// names, the way the window shows the ones its export holds.
class EveryImage final : public ImageLinker
{
public:
    std::string image_address(std::string_view file_id) override { return scheme_address(file_id); }
};

// Gives every recording and attachment an address, as EveryImage does images.
class EveryMedia final : public MediaLinker
{
public:
    std::string audio_address(std::string_view file_id) override
    {
        return audio_scheme_address(file_id);
    }
    std::string attachment_address(std::string_view file_id, std::string_view) override
    {
        return attachment_scheme_address(file_id);
    }
};

// The messages whose text the items carry, and what must hold of that text
// and of the canvas documents.
class ItemsCheck final
{
public:
    // Keeps a reference to the caller's list, so that list must outlive the check. Use one object
    // per page, because the carried messages and the canvas bytes add up over its whole life.
    explicit ItemsCheck(FuzzChecks::Problems& problems) : m_problems(problems) {}

    void item(const PageItem& item)
    {
        // Versions count from 1 and a branch needs at least two alternatives: with a count of 2,
        // versions 1 and 2 pass while 0 and 3 fail, and a count of 1 fails whatever the version.
        if (item.branch && (item.branch->version == 0 ||
                            item.branch->version > item.branch->count || item.branch->count < 2))
            m_problems.push_back("a branch mark is no version of its alternatives");
        // The generic lambda lets overload resolution pick the _content for the item's type, so a
        // new kind of item needs an overload of its own here.
        std::visit([this](const auto& content) { _content(content); }, item.content);
    }

    // Filled while the items are visited and read by check_record afterwards, to find messages
    // with text that the grouping dropped. It is complete only once item() has run for each item
    // of the page.
    std::unordered_set<RecordView> carried;

private:
    // `what` names the piece in the report, since one page can hold many texts of different kinds.
    void _text(std::string_view text, const char* what)
    {
        if (!FuzzChecks::is_valid_utf8(text))
            m_problems.push_back(std::string(what) + " is not UTF-8");
    }

    void _content(const MessageBlock& block)
    {
        // Noted even when the block's text is empty: the later test asks only whether the message
        // has a place on the page.
        carried.insert(block.message);
        _text(block.text.view(), "a block's text");
        for (const PageAttachment& attachment : block.attachments)
            _text(attachment.name, "an attachment's name");
    }
    void _content(const ErrorNote& note)
    {
        carried.insert(note.message);
        _text(note.text, "an error note");
    }
    // A fold names no message of its own; its entries go back through the same overloads, and
    // those record the messages they stand for.
    void _content(const ToolFold& fold)
    {
        _text(fold.summary, "a tool fold's summary");
        if (fold.summary.empty())
            m_problems.push_back("a tool fold has no summary");
        for (const ToolFold::Entry& entry : fold.entries)
            std::visit([this](const auto& content) { _content(content); }, entry);
    }
    void _content(const ThoughtsStep& step)
    {
        carried.insert(step.message);
        for (const ThoughtsStep::Thought& thought : step.thoughts) {
            _text(thought.summary, "a thought's summary");
            _text(thought.content, "a thought");
        }
    }
    void _content(const ReasoningFold& fold)
    {
        // The recap is optional, so only a present one is recorded; the steps are visited either
        // way.
        if (fold.recap)
            carried.insert(fold.recap);
        for (const ReasoningFold::Step& step : fold.steps)
            std::visit([this](const auto& content) { _content(content); }, step);
    }
    void _content(const CanvasCard& card)
    {
        _text(card.title, "a canvas title");
        if (card.content)
            _text(*card.content, "a canvas document");
        // The sum runs over all cards of the page, because the cap is for the page and not for a
        // single card. A card without a document adds nothing. Once the sum is over the cap, each
        // further card reports again.
        m_card_bytes += card.content ? card.content->size() : 0;
        if (m_card_bytes > CanvasReplay::MAX_PAGE_CARD_BYTES)
            m_problems.push_back("the canvas cards of a page hold more than their cap");
    }

    FuzzChecks::Problems& m_problems;
    std::size_t m_card_bytes = 0;
};

// Whether the UTF-8 text holds a private-use citation marker, U+E200 to U+E206.
bool has_citation_marker(std::string_view text)
{
    // U+E200 to U+E206 are the bytes EE 88 80 to EE 88 86, so the scan jumps from one EE to the
    // next and looks at the two bytes after it. The bound on at + 2 keeps a cut-off sequence at
    // the end from being read past. The last byte is cast because a plain char may be signed,
    // which would spoil the range test.
    for (std::size_t at = text.find('\xEE'); at != std::string_view::npos;
         at = text.find('\xEE', at + 1)) {
        if (at + 2 < text.size() && text[at + 1] == '\x88' &&
            static_cast<unsigned char>(text[at + 2]) >= 0x80 &&
            static_cast<unsigned char>(text[at + 2]) <= 0x86)
            return true;
    }
    return false;
}

void check_page(const QString& page, FuzzChecks::Problems& problems)
{
    // The size is in UTF-16 units, so the limit is 4,194,304 of them. A larger page skips the
    // frame test below as well as the scan.
    if (page.size() > PAGE_SCAN_LIMIT)
        return;
    // A page is either one of the two fixed notices, compared in full, or markup that both starts
    // and ends with the body tags. Notices are still scanned afterwards.
    if (page != ConversationRenderer::NO_MESSAGES_PAGE &&
        page != ConversationRenderer::NO_READABLE_MESSAGES_PAGE &&
        (!page.startsWith(u"<body>") || !page.endsWith(u"</body>")))
        problems.push_back("the page is neither a notice nor a <body> page");
    for (std::string& problem : PageScanner::page_problems(utf8(page)))
        problems.push_back("page: " + std::move(problem));
}

// The message list by the walk's rules, written plainly over ids and hash
// maps, for comparison with the model's walk over positions.
MessageList reference_messages(RecordView record)
{
    // Works in three steps: collect the child ids of each node, find the first message to start
    // from, then walk depth first. It must keep the same rules as
    // ConversationProcessor::get_messages, so a change to the order or the choice of start there
    // has to be made here too.
    const RecordView mapping = TextRules::member(record, "mapping");
    if (!mapping.is_object())
        return {};
    const auto filled_member = [](RecordView node, std::string_view key) {
        return TextRules::is_filled(TextRules::member(node, key));
    };
    // One filled "children" list anywhere turns this off for the whole mapping. Parent links are
    // used only when no node has such a list; the two sources are never mixed.
    bool from_parents = true;
    for (const auto& [id, node] : mapping.members())
        from_parents = from_parents && !filled_member(node, "children");
    std::unordered_map<std::string_view, std::vector<std::string_view>> children;
    for (const auto& [id, node] : mapping.members()) {
        if (from_parents) {
            const RecordView parent = TextRules::member(node, "parent");
            const RecordView parent_node =
                parent.is_string() ? mapping.find(parent.as_string()) : RecordView();
            // A parent id that names no object in the mapping gives no edge. Siblings found this
            // way stand in the order of the mapping.
            if (parent_node.is_object())
                children[parent.as_string()].push_back(id);
            continue;
        }
        for (const RecordView child : TextRules::member(node, "children").elements()) {
            if (child.is_string())
                children[id].push_back(child.as_string());
        }
    }
    // Looks up with find, not operator[], so that asking about a leaf or an unknown id doesn't add
    // an entry to the map.
    const auto children_of = [&children](std::string_view id) {
        const auto found = children.find(id);
        return found == children.end() ? std::vector<std::string_view>() : found->second;
    };

    // The start is a child, not the root itself: the first child with a filled message, under the
    // first root that has one. With a root r whose children are x (no message) and a (a message),
    // the walk starts at a and never visits x as r's child. A root with no such child is passed
    // over for the next.
    std::optional<std::string_view> start;
    for (const auto& [id, node] : mapping.members()) {
        const RecordView parent = TextRules::member(node, "parent");
        const bool has_children =
            from_parents ? !children_of(id).empty() : filled_member(node, "children");
        // A root is an object whose "parent" is absent or null. An empty string or any other value
        // there rules the node out.
        if (!node.is_object() || (parent && !parent.is_null()) || !has_children)
            continue;
        for (std::string_view child : children_of(id)) {
            const RecordView child_node = mapping.find(child);
            if (child_node && filled_member(child_node, "message")) {
                start = child;
                break;
            }
        }
        if (start)
            break;
    }
    MessageList messages;
    if (!start)
        return messages;
    std::unordered_set<std::string_view> visited;
    // An explicit stack, so a chain of many thousand nodes costs heap memory and not call depth.
    std::vector<std::string_view> pending{*start};
    while (!pending.empty()) {
        const std::string_view id = pending.back();
        pending.pop_back();
        const RecordView node = mapping.find(id);
        // Ids that are not in the mapping are skipped, and so are ids already visited. The second
        // test is what ends the walk when the links form a cycle, and it lists a node with two
        // parents once.
        if (!node || !visited.insert(id).second)
            continue;
        if (filled_member(node, "message"))
            messages.push_back(TextRules::member(node, "message"));
        const std::vector<std::string_view> ids = children_of(id);
        // Pushed in reverse so that the first child is popped first. For a with children b and c,
        // and b with child d, the order is a, b, d, c.
        pending.insert(pending.end(), ids.rbegin(), ids.rend());
    }
    return messages;
}

// Where queries are cut from a content text: its first few characters from
// 0x80 on and the spaces that join its first few messages.
std::vector<std::size_t> places_to_cut_queries(const MessageList& messages,
                                               std::string_view content)
{
    // The limit holds for each of the two kinds of place, so at most six queries are cut from one
    // record.
    constexpr std::size_t EACH = 3;
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < content.size() && places.size() < EACH; ++at) {
        // Bytes from 0xC0 on begin a multi-byte character, while 0x80 to 0xBF only continue one,
        // so each character is counted once and at its first byte.
        if (static_cast<unsigned char>(content[at]) >= 0xC0)
            places.push_back(at);
    }
    // Holds the offset at which the next text would begin, with one byte for the space between
    // texts. For "ab" and "cd" it is 3 after the first, so the second gives place 2, the space in
    // "ab cd". Messages without text take no room in the content and are skipped.
    std::size_t join = 0;
    std::size_t joins = 0;
    for (const RecordView message : messages) {
        const std::size_t size = MessageExtractor::extract_text(message).size();
        if (size == 0)
            continue;
        if (join > 0 && joins++ < EACH)
            places.push_back(join - 1);
        join += size + 1;
    }
    return places;
}

// A few characters of `content` on either side of `at`, trimmed as the search
// field's text is.
std::string query_cut_at(std::string_view content, std::size_t at)
{
    // Clamps the offset to the text and steps back over continuation bytes, so a cut never splits
    // a character and the query stays UTF-8.
    const auto character_start = [&content](std::size_t i) {
        i = std::min(i, content.size());
        while (i > 0 && i < content.size() &&
               (static_cast<unsigned char>(content[i]) & 0xC0) == 0x80)
            --i;
        return i;
    };
    // Taking at most `at` away keeps the unsigned offset from wrapping near the start: at 2 the
    // cut begins at 0, at 10 it begins at 6 and ends by 17.
    const std::size_t from = character_start(at - std::min<std::size_t>(at, 4));
    const std::size_t to = character_start(at + 7);
    return std::string(TextRules::trimmed(content.substr(from, std::max(from, to) - from)));
}

// What must hold for any record that reaches the window or the search.
void check_record(RecordView record, const QString& query, FuzzChecks::Problems& problems)
{
    const MessageList messages = ConversationProcessor::get_messages(record);
    // Compares the order as well as the members, so the same messages in another sequence fail
    // too.
    if (messages != reference_messages(record))
        problems.push_back("get_messages differs from the plain walk over ids");
    // The tests below are chained: a message that is unfilled or listed before is reported once
    // and not taken through the text operations.
    std::unordered_set<RecordView> seen;
    for (const RecordView message : messages) {
        if (!TextRules::is_filled(message))
            problems.push_back("get_messages listed an unfilled message");
        else if (!seen.insert(message).second)
            problems.push_back("get_messages listed a message twice");
        else {
            const QString sender = ConversationProcessor::get_message_sender(message);
            // Any role outside these three must come back as "unknown", since the sender is read
            // from data the input controls.
            if (sender != u"user" && sender != u"assistant" && sender != u"unknown")
                problems.push_back("get_message_sender gave " + utf8(sender));
            (void)ConversationProcessor::get_message_timestamp(message);
            const std::string_view text = MessageExtractor::extract_text(message);
            if (!FuzzChecks::is_valid_utf8(text))
                problems.push_back("extract_text gave text that is not UTF-8");
            const std::string rewritten = CitationRewriter::rewrite(message, text);
            if (!FuzzChecks::is_valid_utf8(rewritten))
                problems.push_back("the citation rewriter gave text that is not UTF-8");
            if (has_citation_marker(rewritten))
                problems.push_back("a citation marker is left in the rewritten text");
        }
    }
    const std::string content = ConversationProcessor::get_content_text(record);
    if (!FuzzChecks::is_valid_utf8(content))
        problems.push_back("get_content_text gave text that is not UTF-8");
    // The reference lowers the whole content once and searches it as one string, so a hit may span
    // the space between two messages. The matcher has to give the same answer.
    const std::string lowered_content = TextRules::lower_cased(content);
    // Expects a query that is already lower-cased. An empty one, such as a cut that is all spaces,
    // is found at offset 0, so the matcher must report it as occurring.
    const auto check_content_test = [&](std::string_view lowered_query) {
        if (ConversationMatcher::occurs_in_content(record, lowered_query) !=
            (lowered_content.find(lowered_query) != std::string::npos))
            problems.push_back("the search's content test differs from a search in the content "
                               "text for \"" +
                               std::string(lowered_query) + "\"");
    };
    check_content_test(TextRules::lower_cased(utf8(query)));
    // A query from the input rarely occurs in the record; queries cut from
    // the content text around its first characters outside ASCII and its
    // first joins do, or fail only by their own lower case (a final sigma
    // cut from its word), and take the search's paths for hits.
    for (const std::size_t at : places_to_cut_queries(messages, content))
        check_content_test(TextRules::lower_cased(query_cut_at(content, at)));
    if (ConversationProcessor::generate_title(record).isEmpty())
        problems.push_back("generate_title gave an empty title");
    // Rendered once without linkers and once with linkers that answer for every file id, so that
    // pages with and without media addresses are both scanned.
    check_page(renderer().render_conversation(record, query), problems);
    EveryImage images;
    EveryMedia media;
    check_page(renderer().render_conversation(record, query, &images, &media), problems);

    // What the page groups: every message with text is in an item, shown or
    // folded, and nothing is made up of what is not UTF-8.
    ItemsCheck items(problems);
    for (const PageItem& item : PageItemGrouper::group(record, messages))
        items.item(item);
    // Only objects whose text is more than white space must appear in an item; the page may leave
    // out the others.
    for (const RecordView message : messages) {
        if (message.is_object() &&
            !TextRules::trimmed(MessageExtractor::extract_text(message)).empty() &&
            !items.carried.contains(message))
            problems.push_back("a message with text is in no item of the page");
    }
}

void check_read_result(const ExportReadResult& result, bool zip, FuzzChecks::Problems& problems)
{
    // A non-empty error marks a failed read. Such a result must carry a single line and no
    // conversations, so nothing remains to be checked after it.
    if (!result.error.isEmpty()) {
        const std::string error = utf8(result.error);
        if (error.find('\n') != std::string::npos)
            problems.push_back("the error text is more than one line: " + error);
        if (!error.starts_with(ERROR_PREFIX) && !(zip && error == NO_MEMBER))
            problems.push_back("the error text is not the loader's: " + error);
        if (!result.conversations.empty())
            problems.push_back("a failed read still gave conversations");
        return;
    }
    std::size_t rendered = 0;
    for (const ConversationRecord& conversation : result.conversations) {
        // The skip is needed because the lines below dereference the record. A record skipped here
        // doesn't use up one of the rendered places.
        if (conversation.is_null() || !conversation->is_object()) {
            problems.push_back("the reader gave a record that is not an object");
            continue;
        }
        // The reader has already accepted this record, so an ExportFormatError at this point is a
        // finding. In conversation_model the same exception is tolerated, because there no reader
        // has filtered the record.
        try {
            if (!MessageExtractor::has_meaningful_content(conversation.value()))
                problems.push_back("the reader kept a conversation without text");
        } catch (const ExportFormatError& error) {
            problems.push_back(std::string("the reader kept a record that fails: ") + error.what());
        }
        // Every kept record is tested for text above, but only the first four are walked and
        // rendered. These inputs carry no query, so a fixed one-letter query stands in.
        if (rendered++ < RECORDS_RENDERED)
            check_record(conversation.value(), u"a"_qs, problems);
    }
}

// What a read gives, as text: the error line, or every kept record.
std::string outcome(const ExportReadResult& result)
{
    // Two reads give records of separate documents, so they are compared by their written JSON, in
    // order, and not by their views.
    std::string text = utf8(result.error);
    for (const ConversationRecord& conversation : result.conversations)
        text += RecordJsonWriter::write(conversation.value()) + '\n';
    return text;
}

// The parallel parse stands in for the whole-text parse only where both agree.
void check_same_as_in_one_piece(const ExportReadResult& result,
                                const ExportReadResult& in_one_piece,
                                FuzzChecks::Problems& problems)
{
    // The single_object flag doesn't show in the text of outcome(), so it is compared on its own.
    if (outcome(result) != outcome(in_one_piece) ||
        result.single_object != in_one_piece.single_object)
        problems.push_back("the parallel parse gives another outcome than the whole-text parse");
}

// Drops each closing span tag, including those that belong to other markup. That is why the caller
// must pass both the highlighted and the plain HTML through it before comparing them.
std::string without_highlights(std::string_view html)
{
    static constexpr std::string_view OPEN = "<span class=\"highlight\">";
    static constexpr std::string_view CLOSE = "</span>";
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        if (html.substr(i, OPEN.size()) == OPEN) {
            i += OPEN.size();
        } else if (html.substr(i, CLOSE.size()) == CLOSE) {
            i += CLOSE.size();
        } else {
            out += html[i++];
        }
    }
    return out;
}

// Enough for named, decimal and hexadecimal references such as &amp;, &#39; and &#x27;, without
// the ampersand and the semicolon.
bool is_reference_inner(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

// A highlight span must never stand inside a character reference ("&am<span
// ...>p;"): the reference would no longer name its character.
bool cuts_a_reference(std::string_view html)
{
    static constexpr std::string_view OPEN = "<span class=\"highlight\">";
    static constexpr std::string_view CLOSE = "</span>";
    // Both markers are tried, since a reference can be cut where a highlight begins or where it
    // ends.
    for (std::string_view marker : {OPEN, CLOSE}) {
        for (std::size_t at = html.find(marker); at != std::string_view::npos;
             at = html.find(marker, at + 1)) {
            // Walks left from the marker over reference characters to an ampersand, then right
            // from its end to a semicolon. In "&am<span class="highlight">p;" it passes "am" and
            // then "p", so the reference is cut. The limit of 40 keeps long runs of letters from
            // making the scan slow.
            std::size_t begin = at;
            while (begin > 0 && at - begin < 40 && is_reference_inner(html[begin - 1]))
                --begin;
            if (begin == 0 || html[begin - 1] != '&')
                continue;
            std::size_t end = at + marker.size();
            // The distance is measured from the start of the marker, so the marker's own length
            // counts: 16 characters remain after the opening tag and 33 after the closing one.
            while (end < html.size() && end - at < 40 && is_reference_inner(html[end]))
                ++end;
            if (end < html.size() && html[end] == ';')
                return true;
        }
    }
    return false;
}

} // namespace

// Both parts are views into `input` and live no longer than it does. Calling it again on the
// second part takes off a further line, as canvas_edit does.
std::pair<std::string_view, std::string_view> FuzzChecks::split_query(std::string_view input)
{
    const std::size_t line_end = input.find('\n');
    if (line_end == std::string_view::npos)
        return {input, {}};
    return {input.substr(0, line_end), input.substr(line_end + 1)};
}

bool FuzzChecks::is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte sets the length and gives its low bits to the code point. C0 and C1 could
        // only begin overlong forms, F5 and above lie past U+10FFFF, and 80 to BF cannot begin a
        // character, so all of these fail.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: for E2 82 AC the value goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past the end of Unicode, such as E0 80 80,
        // ED A0 80 and F4 90 80 80. Two-byte forms need no test, as C2 already starts at U+0080.
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

FuzzChecks::Problems FuzzChecks::export_reader_json(std::string_view bytes)
{
    Problems problems;
    const ExportReadResult result = ExportReader::read_json_bytes(bytes);
    check_read_result(result, false, problems);
    check_same_as_in_one_piece(
        result, ExportReader::read_json_bytes(bytes, ExportReader::Parsing::IN_ONE_PIECE),
        problems);
    return problems;
}

namespace {

// The conversations of every part of the archive, one part after another, so
// that the parts of an account archive are reached whatever the reader makes
// of several of them.
ExportReadResult read_every_part(std::string_view bytes, ExportParsing parsing)
{
    ExportReadResult result;
    try {
        const auto archive = ZipArchive::open_bytes(bytes);
        for (const RecordDocumentPtr& document :
             ExportArchiveReader::read_parts(*archive, {}, parsing)) {
            SelectedConversations selected = ExportReader::select(document, {});
            result.conversations.insert(result.conversations.end(), selected.conversations.begin(),
                                        selected.conversations.end());
        }
    } catch (...) {
        // Parts read before the failure are dropped, because check_read_result reports a failed
        // read that still has conversations. The description must be taken inside the handler,
        // while the exception is still current.
        result = {};
        result.error = ExportReader::describe_current_exception();
    }
    return result;
}

} // namespace

FuzzChecks::Problems FuzzChecks::export_reader_zip(std::string_view bytes)
{
    Problems problems;
    const ExportReadResult result = ExportReader::read_zip_bytes(bytes);
    check_read_result(result, true, problems);
    check_same_as_in_one_piece(
        result, ExportReader::read_zip_bytes(bytes, ExportReader::Parsing::IN_ONE_PIECE), problems);
    // The archive is read again part by part, and that result has to meet the same rules and the
    // same comparison of the two ways of parsing.
    const ExportReadResult parts = read_every_part(bytes, ExportParsing::PARALLEL);
    check_read_result(parts, true, problems);
    check_same_as_in_one_piece(parts, read_every_part(bytes, ExportParsing::IN_ONE_PIECE),
                               problems);
    return problems;
}

FuzzChecks::Problems FuzzChecks::record_store(std::string_view bytes)
{
    Problems problems;
    const std::string difference = record_comparison::outcome_difference(bytes);
    // An empty string means that the comparison found no difference.
    if (!difference.empty())
        problems.push_back("records differ from Boost.JSON values: " + difference);
    return problems;
}

FuzzChecks::Problems FuzzChecks::conversation_model(std::string_view input)
{
    Problems problems;
    const auto [query_bytes, json] = split_query(input);
    if (!is_valid_utf8(query_bytes))
        return problems;
    const QString query = TextRules::to_qstring(query_bytes);

    RecordDocumentPtr document;
    try {
        // Text that doesn't load is an ordinary outcome and ends the run without a problem. An
        // exception of another type is not caught and so surfaces as a crash.
        document =
            RecordDocumentParser::parse_bytes(json, u"input"_qs, ExportParsing::IN_ONE_PIECE);
    } catch (const ExportLoadError&) {
        return problems;
    }

    // Only the call that may reject a record's format sits inside the try. check_record stays
    // outside it, so an exception from the model or the renderer isn't swallowed.
    const auto check = [&](RecordView record) {
        try {
            (void)MessageExtractor::has_meaningful_content(record);
        } catch (const ExportFormatError&) {
            // The loader's error path; the other operations still never fail.
        }
        check_record(record, query, problems);
    };
    const RecordView root = document->root();
    // Elements are passed on whatever their type, so numbers, strings and nulls also reach the
    // model and the renderer.
    if (root.is_array()) {
        for (const RecordView record : root.elements())
            check(record);
    } else {
        check(root);
    }
    return problems;
}

FuzzChecks::Problems FuzzChecks::canvas_edit(std::string_view input)
{
    Problems problems;
    // For "a\nb\nmultiple\nabc" this gives pattern "a", replacement "b", the flag "multiple" and
    // document "abc". Lines that are missing leave the later pieces empty.
    const auto [pattern, after_pattern] = split_query(input);
    const auto [replacement, after_replacement] = split_query(after_pattern);
    const auto [flag, document] = split_query(after_replacement);
    // Canvas calls come out of the JSON reader, which accepts only UTF-8.
    if (!is_valid_utf8(input))
        return problems;
    const bool multiple = flag == "multiple";

    std::string edited(document);
    // The budget goes to the edit as a variable, so the check below can compare what is left with
    // what was given.
    std::uint64_t budget = CanvasReplay::MAX_SEARCH_BYTES;
    const CanvasReplay::Outcome outcome =
        CanvasReplay::apply(edited, {pattern, multiple, replacement}, budget);
    if (budget > CanvasReplay::MAX_SEARCH_BYTES)
        problems.push_back("the search budget grew");
    if (outcome != CanvasReplay::Outcome::APPLIED && edited != document)
        problems.push_back("an edit that was left out changed the document");
    // The input document may already be over the cap, so the limit is the larger of the cap and
    // its first length.
    if (edited.size() > std::max(CanvasReplay::MAX_DOCUMENT_BYTES, document.size()))
        problems.push_back("an edit made the document longer than its cap");
    if (!is_valid_utf8(edited))
        problems.push_back("an edit broke the document's UTF-8");

    // A pattern of letters, digits and spaces means itself: the edit is a
    // plain replacement of its first occurrence, or of each.
    const bool literal =
        !pattern.empty() && std::all_of(pattern.begin(), pattern.end(), [](char c) {
            // None of these characters has a special meaning in a pattern. The replacement isn't
            // restricted, so backslashes and dollar signs in it must be inserted as they stand.
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == ' ';
        });
    // Edits refused for length or cost are left out here, since plain replacement knows no such
    // limits; that they leave the document alone was checked above.
    if (literal && outcome != CanvasReplay::Outcome::TOO_LONG &&
        outcome != CanvasReplay::Outcome::TOO_COSTLY) {
        std::string expected;
        std::size_t copied = 0;
        // Searches the original document, never the replaced text, and goes on after each match,
        // so matches don't overlap. With pattern "aa", document "aaa" and `multiple` set, one
        // match is replaced and the last "a" is copied by the append after the loop.
        for (std::size_t at = document.find(pattern); at != std::string_view::npos;
             at = document.find(pattern, at)) {
            expected.append(document.substr(copied, at - copied));
            expected.append(replacement);
            at += pattern.size();
            copied = at;
            if (!multiple)
                break;
        }
        expected.append(document.substr(copied));
        const bool found = document.find(pattern) != std::string_view::npos;
        // The equality holds exactly when outcome and search disagree: NO_MATCH although the
        // pattern occurs, or another outcome although it doesn't.
        if ((outcome == CanvasReplay::Outcome::NO_MATCH) == found || edited != expected)
            problems.push_back("a literal pattern is not replaced as plain text");
    }
    return problems;
}

FuzzChecks::Problems FuzzChecks::markdown(std::string_view input)
{
    Problems problems;
    const auto [query_bytes, text] = split_query(input);
    // Message texts come out of the JSON reader, which accepts only UTF-8.
    if (!is_valid_utf8(query_bytes) || !is_valid_utf8(text))
        return problems;
    const QString query = TextRules::to_qstring(query_bytes);

    const std::string latex_done = ConversationRenderer::_preprocess_latex(text);
    if (latex_done.size() > text.size())
        problems.push_back("the LaTeX conversion made the text longer");
    if (!is_valid_utf8(latex_done))
        problems.push_back("the LaTeX conversion broke the UTF-8");

    // The raw text is converted as well as the prepared one, so the converter also meets the
    // delimiters that the LaTeX step would have replaced.
    for (const std::string_view markdown : {text, std::string_view(latex_done)}) {
        const std::string html = converter().convert(markdown);
        if (!is_valid_utf8(html))
            problems.push_back("the Markdown converter wrote HTML that is not UTF-8");
        for (std::string& problem : PageScanner::fragment_problems(html))
            problems.push_back("message HTML: " + std::move(problem));

        const std::string highlighted = ConversationRenderer::_apply_html_highlighting(html, query);
        if (!is_valid_utf8(highlighted))
            problems.push_back("the highlighting broke the UTF-8");
        // Both sides are stripped, so spans the converter wrote itself cancel out and only a
        // change to the remaining bytes is reported.
        if (without_highlights(highlighted) != without_highlights(html))
            problems.push_back("the highlighting changed more than it wrapped");
        if (cuts_a_reference(highlighted))
            problems.push_back("a highlight span cuts a character reference");
        // The plain HTML was scanned before the highlighting; a problem that shows up only in this
        // second scan comes from the inserted spans.
        for (std::string& problem : PageScanner::fragment_problems(highlighted))
            problems.push_back("highlighted HTML: " + std::move(problem));
    }
    return problems;
}
