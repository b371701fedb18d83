/*
 * Rewrites text so that a notes app's Markdown parser shows it much as the page does. of_message
 * parses a message with the page's flags to find what must change, edits the source at those
 * offsets, then parses the result as a notes app would, with a sentinel paragraph after it, to see
 * whether a block is left open. Where an edit can't be placed or the block can't be closed, the
 * whole message is escaped by literal instead. The other functions escape text for one place each:
 * a line of Markdown, raw HTML or a link's destination.
 */
#include "NoteMarkdown.h"

#include <algorithm>
#include <charconv>
#include <HtmlEntities.h>
#include <HtmlEscaper.h>
#include <MarkdownConverter.h>
#include <md4c.h>
#include <vector>

namespace {

// A notes app's parse: CommonMark with raw HTML.
constexpr unsigned NOTE_FLAGS = 0;

// A paragraph after the message, by which the check sees whether the message
// leaves a block open that would take what follows it.
constexpr std::string_view SENTINEL = "vellumine-note-message-end";

// The four ranges hold the 32 characters that CommonMark lets a backslash escape. Before any other
// character the backslash itself would show, which is why literal asks here first.
bool is_ascii_punctuation(char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

void append_utf8(std::string& out, std::uint32_t c)
{
    // Zero, surrogates and values past the last code point have no valid form here and become the
    // replacement character, as CommonMark asks for numeric references.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A destination as the reader sees it, its references decoded.
std::string decoded(const MD_ATTRIBUTE& attribute)
{
    std::string out;
    if (attribute.text == nullptr)
        return out;
    // md4c closes the offsets with one equal to the size, so reading entry i + 1 is valid for the
    // last part too.
    for (unsigned i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const std::string_view part(attribute.text + attribute.substr_offsets[i],
                                    attribute.substr_offsets[i + 1] - attribute.substr_offsets[i]);
        if (attribute.substr_types[i] == MD_TEXT_NULLCHAR) {
            append_utf8(out, 0xFFFD);
        } else if (attribute.substr_types[i] != MD_TEXT_ENTITY) {
            out.append(part);
        } else if (part.size() > 3 && part[1] == '#') {
            // The part includes "&#" and ";". For "&#x41;", 6 bytes long, the digits start at 3
            // and are 6 - 4 = 2 long; for "&#65;", they start at 2 and are 5 - 3 = 2 long. Both
            // give "A".
            const bool hexadecimal = part[2] == 'x' || part[2] == 'X';
            const std::string_view digits =
                part.substr(hexadecimal ? 3 : 2, part.size() - (hexadecimal ? 4 : 3));
            // Stays 0 when the digits overflow, and append_utf8 then writes the replacement
            // character.
            std::uint32_t code_point = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), code_point,
                            hexadecimal ? 16 : 10);
            append_utf8(out, code_point);
        } else if (const auto text =
                       HtmlEntities::named_reference(part.substr(1, part.size() - 2))) {
            out.append(*text);
        } else {
            // A name that is no known reference stays as typed, ampersand and semicolon included.
            out.append(part);
        }
    }
    return out;
}

// Where the page's parse of a message finds what a note must change.
struct PageReading
{
    const char* source = nullptr;
    std::size_t size = 0;
    std::vector<std::size_t> escapes;                     // offsets of a "<" that shows as typed
    std::vector<std::pair<std::size_t, std::size_t>> cut; // unsafe destinations
    bool unsafe_elsewhere = false; // an unsafe destination not found in the text

    // md4c hands out pointers into its input where it can, but also into buffers of its own. Only
    // the former can be turned into offsets, so this is asked before each subtraction.
    bool in_source(const char* text) const { return text >= source && text < source + size; }

    // Returning 0 tells md4c to go on; another value would stop the parse.
    static int enter_block(MD_BLOCKTYPE, void*, void*) { return 0; }
    static int leave_block(MD_BLOCKTYPE, void*, void*) { return 0; }
    static int leave_span(MD_SPANTYPE, void*, void*) { return 0; }

    static int enter_span(MD_SPANTYPE type, void* detail, void* self)
    {
        auto* reading = static_cast<PageReading*>(self);
        const MD_ATTRIBUTE* destination = nullptr;
        if (type == MD_SPAN_A)
            destination = &static_cast<MD_SPAN_A_DETAIL*>(detail)->href;
        else if (type == MD_SPAN_IMG)
            destination = &static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src;
        // The check runs on the decoded form, so a scheme spelled with character references is
        // judged as the reader's app would see it.
        if (destination == nullptr || destination->size == 0 ||
            MarkdownConverter::is_safe_destination(decoded(*destination)))
            return 0;
        // One normal part that spans the whole destination means the text stands in the source
        // just as it is here. With a reference in it, the decoded parts don't map to one range to
        // cut.
        const bool plain = destination->substr_types[0] == MD_TEXT_NORMAL &&
                           destination->substr_offsets[1] == destination->size;
        if (plain && reading->in_source(destination->text)) {
            const auto at = static_cast<std::size_t>(destination->text - reading->source);
            reading->cut.emplace_back(at, at + destination->size);
        } else {
            // No offset is known, so of_message gives up editing and escapes the whole message.
            reading->unsafe_elsewhere = true;
        }
        return 0;
    }

    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        auto* reading = static_cast<PageReading*>(self);
        // Code is left out because a backslash would show there, and a "<" in it needs none.
        if (type != MD_TEXT_NORMAL || !reading->in_source(text))
            return 0;
        for (MD_SIZE i = 0; i < size; ++i) {
            if (text[i] != '<')
                continue;
            const auto at = static_cast<std::size_t>(text + i - reading->source);
            // A "<" that a backslash escapes already shows as typed anywhere.
            std::size_t backslashes = 0;
            // Backslashes pair up from the left: in "\<" the single one escapes the "<", while in
            // "\\<" the two make one visible backslash and the "<" is bare. Hence only an even
            // count is recorded.
            while (backslashes < at && reading->source[at - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                reading->escapes.push_back(at);
        }
        return 0;
    }
};

// How a notes app's parse ends a message followed by the sentinel: whether the
// sentinel stands as a paragraph of its own, and else the fence character of
// the code block that took it.
struct NoteReading
{
    // Counts the open blocks, the document itself included.
    int depth = 0;
    bool sentinel_free = false;
    char open_fence = 0;
    std::vector<char> fences; // of the code blocks entered and not yet left

    static int enter_block(MD_BLOCKTYPE type, void* detail, void* self)
    {
        auto* reading = static_cast<NoteReading*>(self);
        ++reading->depth;
        // Every block pushes an entry, 0 for those without a fence, so that leave_block can pop
        // without knowing the type. Indented code has 0 as well, since it needs no closing.
        reading->fences.push_back(
            type == MD_BLOCK_CODE ? static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->fence_char : 0);
        return 0;
    }
    static int leave_block(MD_BLOCKTYPE, void*, void* self)
    {
        auto* reading = static_cast<NoteReading*>(self);
        --reading->depth;
        reading->fences.pop_back();
        return 0;
    }
    static int enter_span(MD_SPANTYPE, void*, void*) { return 0; }
    static int leave_span(MD_SPANTYPE, void*, void*) { return 0; }
    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        auto* reading = static_cast<NoteReading*>(self);
        // The sentinel may arrive inside a longer piece of text, so it is searched for rather than
        // compared.
        if (std::string_view(text, size).find(SENTINEL) == std::string_view::npos)
            return 0;
        // The document, then the sentinel's own paragraph.
        if (type == MD_TEXT_NORMAL && reading->depth == 2)
            reading->sentinel_free = true;
        // If no enclosing block has a fence, open_fence stays 0, which tells of_message that
        // adding a fence won't help.
        for (auto fence = reading->fences.rbegin(); fence != reading->fences.rend(); ++fence) {
            if (*fence != 0) {
                reading->open_fence = *fence;
                break;
            }
        }
        return 0;
    }
};

template <typename Reader> void parse(const std::string& text, unsigned flags, Reader& reader)
{
    // The reader goes to md4c as user data and comes back as `self` in its static callbacks, so
    // any struct with these five functions can be parsed into. The source must stay alive and
    // unchanged while offsets are taken from it.
    const MD_PARSER parser{
        0,
        flags,
        &Reader::enter_block,
        &Reader::leave_block,
        &Reader::enter_span,
        &Reader::leave_span,
        &Reader::text,
        nullptr,
        nullptr,
    };
    // md4c 0.4.8 may read the byte after its input; std::string ends in a NUL.
    md_parse(text.c_str(), static_cast<MD_SIZE>(text.size()), &parser, &reader);
}

// The longest run of `c` in `text`.
std::size_t longest_run(std::string_view text, char c)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char each : text) {
        run = each == c ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

// With all punctuation escaped, no character can open emphasis, a link, a fence or a tag: "a*b"
// becomes "a\*b". Bytes of longer UTF-8 sequences pass unchanged.
std::string NoteMarkdown::literal(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (is_ascii_punctuation(c))
            out += '\\';
        out += c;
    }
    return out;
}

std::string NoteMarkdown::inline_text(const QString& text)
{
    std::string out;
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '\n':
        case '\r':
            // A line break would end a heading or a strong line, so it becomes a space; "\r\n"
            // gives two. The `continue` skips the append after the switch, which the escaped
            // characters do reach.
            out += ' ';
            continue;
        case '\\':
        case '`':
        case '*':
        case '_':
        case '[':
        case ']':
        case '<':
        case '>':
        case '&':
        case '#':
        case '!':
        case '$': // notes apps read formulas between dollars
        case '~':
        case '|':
        case '=':
            out += '\\';
            break;
        default:
            break;
        }
        out += c;
    }
    return out;
}

std::vector<std::size_t> NoteMarkdown::unsafe_destinations(const std::string& document)
{
    PageReading reading;
    reading.source = document.c_str();
    reading.size = document.size();
    parse(document, NOTE_FLAGS, reading);
    std::vector<std::size_t> offsets;
    for (const auto& [from, to] : reading.cut)
        offsets.push_back(from);
    // Added once at the end, however many destinations could not be located.
    if (reading.unsafe_elsewhere)
        offsets.push_back(ELSEWHERE);
    return offsets;
}

std::string NoteMarkdown::html_text(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    // A blank line would end an HTML block in CommonMark and let Markdown start again in the
    // middle of it, so no line break is kept.
    utf8.replace('\n', ' ').replace('\r', ' ');
    std::string out;
    HtmlEscaper::append_escaped(
        out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return out;
}

std::string NoteMarkdown::destination(std::string_view address)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : address) {
        // The slash stays so that a relative path keeps its folders. Everything else outside the
        // list is encoded byte by byte: a space becomes "%20", "é" becomes "%C3%A9", and "%"
        // itself "%25".
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '/';
        if (kept) {
            out += c;
        } else {
            // Where char is signed, a byte above 0x7F would be negative, and shifting it would
            // give an index outside HEX.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    return out;
}

std::string NoteMarkdown::of_message(std::string_view markdown)
{
    // A copy of its own gives the parser the closing NUL that a string_view doesn't promise, and
    // one fixed buffer for the offsets.
    const std::string source(markdown);
    PageReading page;
    page.source = source.c_str();
    page.size = source.size();
    parse(source, MarkdownConverter::parser_flags(source), page);
    if (page.unsafe_elsewhere)
        return literal(markdown);

    std::string out;
    out.reserve(source.size() + page.escapes.size() + 8);
    std::size_t escape = 0;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Only the destination goes, its label and brackets stay. If "x:y" is unsafe, "[a](x:y)"
        // has the range 4 to 7: i is set to 6, the loop steps to 7, and the result is "[a]()".
        if (cut < page.cut.size() && i == page.cut[cut].first) {
            i = page.cut[cut++].second - 1;
            continue;
        }
        // Passes over offsets that lay inside a range just cut, which would otherwise hold up all
        // later ones.
        while (escape < page.escapes.size() && page.escapes[escape] < i)
            ++escape;
        if (escape < page.escapes.size() && page.escapes[escape] == i)
            out += '\\';
        out += source[i];
    }

    // A fence left open runs to the end of the document: closed by a fence
    // of its character, longer than any run of it in the text.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The blank line keeps the sentinel from joining a last paragraph. The first attempt may
        // add a fence, and the second confirms that it closed the block.
        NoteReading note;
        parse(out + "\n\n" + std::string(SENTINEL) + "\n", NOTE_FLAGS, note);
        if (note.sentinel_free)
            return out;
        // Something other than a fenced block took the sentinel, and no fence can end that.
        if (note.open_fence == 0)
            break;
        // On a line of its own, adding no empty line to the code.
        if (!out.ends_with('\n'))
            out += '\n';
        // The run is measured over the whole text, opening fence included, because a closing fence
        // must be at least as long as its opening one. "```\ncode" has a run of 3, so it gets a
        // line break and four backticks.
        out.append(std::max<std::size_t>(3, longest_run(out, note.open_fence) + 1),
                   note.open_fence);
    }
    // Reached when the message still swallows what follows. Its formatting is given up so that the
    // next items of the note stay intact.
    return literal(markdown);
}
