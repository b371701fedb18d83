/*
 * Writes page items as HTML at the end of one growing string. write is the way in: it picks the
 * _write overload for the item's content, and an overload that finds nothing to show appends
 * nothing, which write notices by the string's length. Folds are first built in a string of their
 * own, because whether they appear, and whether they stand open, depends on what came out inside.
 * Nearly all message text passes through _convert or _plain, which share the buffers m_markdown
 * and m_html; neither may be called while the other is at work, nor one writer be used from two
 * threads at once.
 */
#include "PageItemWriter.h"

#include "ConversationProcessor.h"
#include "HtmlEscaper.h"
#include "ImageLinker.h"
#include "MarkdownConverter.h"
#include "MediaLinker.h"
#include "TextRules.h"

#include <algorithm>
#include <array>
#include <variant>

namespace {

// Begins by closing the class attribute that append_message_open leaves open, so it fits only
// directly after the class name.
constexpr std::string_view MESSAGE_HEADER_OPEN =
    "\"><div class=\"message-header\" "
    "style=\"background-color: #FFF157; border-radius: 4px; padding: 2px 5px;\">"
    "<span class=\"sender\">";

void append_utf8(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Opens two divisions, the block and its content, and leaves both open for the caller to close.
// Any sender but "user", a tool included, goes under the name ChatGPT.
void append_message_open(std::string& page, RecordView message)
{
    const bool from_user = ConversationProcessor::get_message_sender(message) == u"user";
    page.append(from_user ? "<div class=\"user-message" : "<div class=\"assistant-message");
    page.append(MESSAGE_HEADER_OPEN);
    page.append(from_user ? "You" : "ChatGPT");
    page.append("</span> <span class=\"timestamp\">");
    append_utf8(page, ConversationProcessor::get_message_timestamp(message));
    page.append("</span></div><div class=\"message-content\">");
}

// Closes the content and the block together, so it fits only where nothing stands between the two.
// A block with images or attachments closes them one by one.
void append_message_close(std::string& page)
{
    page.append("</div></div>");
}

// The images of a message, after its content and inside its block, each as
// wide as it is or as the page, whichever is less. They load as they come
// into view, so a long conversation does not read all its images at once.
void append_images(std::string& page, const std::vector<std::string>& addresses)
{
    // Expects at least one address; an empty list would leave an empty division in the page.
    page.append("<div class=\"message-images\">");
    for (const std::string& address : addresses) {
        page.append("<img src=\"");
        HtmlEscaper::append_escaped(page, std::string_view(address));
        page.append("\" alt=\"Image\" loading=\"lazy\" "
                    "style=\"display: block; max-width: 100%; height: auto; margin: 6px 0;\">");
    }
    page.append("</div>");
}

// "83649" bytes as "81.7 KB": powers of 1024, one decimal, whatever the locale.
std::string size_text(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr std::array<std::string_view, 4> UNITS{"KB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    std::uint64_t scale = 1024;
    // Keeps scale at the size of the current unit: 1024 for KB, 1024 times that for MB. The bound
    // on unit stops at the last name, so larger sizes are still given in TB.
    while (unit + 1 < UNITS.size() && bytes >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    // Counts tenths of the unit in whole numbers, with half a unit added to round. For 83649 bytes
    // that is (836490 + 512) / 1024 = 817, written as "81.7 KB".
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
    // The count must match the entries. A larger one would fill up with blank entries, and a blank
    // media type would match an attachment that has none and give it no words at all.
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
    // Whole types go before the prefixes below, so "text/csv" is "CSV" and not merely "Text". A
    // type with parameters after it matches no entry here and falls to its prefix.
    for (const Kind& kind : KINDS)
        if (media_type == kind.media_type)
            return std::string(kind.words);
    for (const auto& [prefix, words] : {std::pair{"image/", "Image"}, std::pair{"audio/", "Audio"},
                                        std::pair{"video/", "Video"}, std::pair{"text/", "Text"}})
        if (media_type.starts_with(prefix))
            return words;
    const std::size_t dot = name.rfind('.');
    // Takes what follows the last dot if it is one to five characters long: "archive.tar.gz" gives
    // "GZ", while "notes." and "data.jsonld" give "File".
    if (dot != std::string_view::npos && dot + 1 < name.size() && name.size() - dot - 1 <= 5) {
        std::string extension;
        for (const char c : name.substr(dot + 1)) {
            // Compares ASCII ranges directly, which does not depend on the locale. A space or a
            // byte of a longer UTF-8 character shows that the ending is no extension.
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return "File";
            extension += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return extension;
    }
    return "File";
}

} // namespace

// Either linker may be null. Without the first no images are written; without the second
// recordings are left out and attachments are named but not linked. The writer keeps the pointers,
// so the linkers must live as long as it does.
PageItemWriter::PageItemWriter(const MarkdownConverter& md, const QString& query,
                               ImageLinker* images, MediaLinker* media)
    : m_md(md), m_highlighter(query), m_images(images), m_media(media)
{}

// Gives whether the item left anything in the page. If not, the page is as it was before, and the
// caller can pass the same `first` with the next item.
bool PageItemWriter::write(std::string& page, const PageItem& item, bool first)
{
    const std::size_t before = page.size();
    if (!first)
        page += '\n';
    if (item.branch) {
        page.append("<div class=\"branch-version\">");
        page.append(branch_text(*item.branch));
        page.append("</div>");
    }
    // Measured after the line break and the branch line, so that these alone do not count as
    // content. The earlier length is the one to go back to, which takes them away again.
    const std::size_t content = page.size();
    std::visit([&](const auto& value) { _write(page, value); }, item.content);
    if (page.size() == content) {
        page.resize(before);
        return false;
    }
    return true;
}

// Gives, for instance, "version 2 of 3, the one ChatGPT showed last". It is made of numbers and
// fixed words, so write adds it without escaping.
std::string PageItemWriter::branch_text(const BranchMark& mark)
{
    std::string text =
        "version " + std::to_string(mark.version) + " of " + std::to_string(mark.count);
    if (mark.shown_last)
        text += ", the one ChatGPT showed last";
    return text;
}

std::string PageItemWriter::attachment_details(const PageAttachment& attachment)
{
    std::string details = kind_text(attachment.mime_type, attachment.name);
    // A known size of zero is still written, as "0 bytes"; only a missing one is left out. The two
    // bytes in the separator are the UTF-8 form of a middle dot, as in "PDF · 81.7 KB".
    if (attachment.size) {
        details.append(" \xC2\xB7 ");
        details.append(size_text(*attachment.size));
    }
    return details;
}

// Settles for each attachment the name, the details and the address. One that has no name even
// after the export was asked is left out; one without an address stays, as plain text.
std::vector<PageItemWriter::AttachmentChip>
PageItemWriter::attachment_chips(const std::vector<PageAttachment>& attachments, MediaLinker* media)
{
    std::vector<AttachmentChip> chips;
    for (const PageAttachment& attachment : attachments) {
        // The export is asked only when the message lacks a name or a type and there is an ID to
        // ask with.
        const bool asks_the_export = media != nullptr && !attachment.file_id.empty() &&
                                     (attachment.name.empty() || attachment.mime_type.empty());
        // Must live until the chip is made, because the names in `shown` and `kind` may be views
        // into it.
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
        // Only the details change here, not the name shown: a file called "report" without a type,
        // which the export holds as "report.pdf", is still listed as "report" but described as
        // "PDF".
        if (kind.mime_type.empty() && !export_name.empty() && kind_text({}, shown.name) == "File")
            kind.name = export_name;
        // The chip holds strings of its own, as the export's name ends with this round of the
        // loop.
        chips.push_back({std::string(shown.name), attachment_details(kind),
                         media != nullptr && !attachment.file_id.empty()
                             ? media->attachment_address(attachment.file_id, shown.name)
                             : std::string()});
    }
    return chips;
}

void PageItemWriter::append_fenced(std::string& markdown, std::string_view code,
                                   std::string_view language)
{
    // Finds the longest run of backticks in the code. The fence is made one longer, since a fence
    // ends only at a run at least as long as itself: code with a run of three gets four, code with
    // single ones gets the usual three.
    std::size_t longest = 0;
    for (std::size_t i = 0; i < code.size();) {
        std::size_t run = 0;
        while (i + run < code.size() && code[i + run] == '`')
            ++run;
        longest = std::max(longest, run);
        // Steps over the whole run, or over one character where there is none, so the loop always
        // moves on.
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
        // Stops at the first character that does not belong instead of leaving it out, so "c++ 17"
        // becomes "c++". After 32 characters the rest is cut off.
        if (!word || ++kept > 32)
            break;
        markdown += c;
    }
    markdown += '\n';
    markdown.append(code);
    // The closing fence counts only at the start of a line, so code without a final line break
    // gets one. Empty code needs none, because the info line has just ended.
    if (!code.empty() && code.back() != '\n')
        markdown += '\n';
    markdown.append(fence);
    markdown += '\n';
}

// `html` goes in as it is and must already be finished HTML; only the header around it is made
// here.
std::string PageItemWriter::message_block(RecordView message, std::string_view html)
{
    std::string block;
    append_message_open(block, message);
    block.append(html);
    append_message_close(block);
    return block;
}

// Message text as HTML: Markdown with its formulas' delimiters converted, or
// code and output as typed; the query highlighted.
void PageItemWriter::_convert(std::string& out, std::string_view text, MessageBlock::Form form,
                              std::string_view language)
{
    // The buffer is emptied before `text` is read, so `text` must not be a view into it.
    m_markdown.clear();
    // Only Markdown has its formula delimiters converted; in code and output the same characters
    // must stay as typed.
    if (form == MessageBlock::Form::MARKDOWN)
        m_latex.convert_into(text, m_markdown);
    else
        append_fenced(m_markdown, text, language);
    // Code and output both go through a fence; the division around output is what lets the page
    // tell them apart.
    if (form == MessageBlock::Form::OUTPUT)
        out.append("<div class=\"execution-output\">");
    if (m_highlighter.is_empty()) {
        m_md.convert_into(m_markdown, out);
    } else {
        // Highlighting reads finished HTML, so this piece is converted by itself first. Without a
        // query that detour is spared and the converter writes straight into `out`.
        m_html.clear();
        m_md.convert_into(m_markdown, m_html);
        m_highlighter.highlight_into(m_html, out);
    }
    if (form == MessageBlock::Form::OUTPUT)
        out.append("</div>");
}

// Plain text (a recap, a title) escaped and highlighted.
void PageItemWriter::_plain(std::string& out, std::string_view text)
{
    if (m_highlighter.is_empty()) {
        HtmlEscaper::append_escaped(out, text);
        return;
    }
    // Escaped before it is highlighted, so the highlighter is given HTML here just as it is in
    // _convert.
    m_html.clear();
    HtmlEscaper::append_escaped(m_html, text);
    m_highlighter.highlight_into(m_html, out);
}

// Looks up all addresses before writing anything, because they decide whether there is a block at
// all: a message whose one image has no file in the export leaves no empty header behind.
void PageItemWriter::_write(std::string& page, const MessageBlock& block)
{
    std::vector<std::string> images;
    if (m_images != nullptr) {
        for (const std::string_view file_id : block.image_ids) {
            std::string address = m_images->image_address(file_id);
            // An empty address means there is no file to show, and the image is dropped without a
            // word.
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
    const std::vector<AttachmentChip> chips = attachment_chips(block.attachments, m_media);
    const std::string_view text = block.text.view();
    const bool has_text = !TextRules::trimmed(text).empty();
    if (!has_text && images.empty() && recordings.empty() && chips.empty())
        return;

    // Both divisions opened here are closed by hand below, so that images, recordings and
    // attachments stand after the content but still inside the block.
    append_message_open(page, block.message);
    // A message that shows only images has an empty content division.
    if (has_text)
        _convert(page, text, block.form, block.language);
    page.append("</div>"); // the content
    if (!images.empty())
        append_images(page, images);
    if (!recordings.empty()) {
        page.append("<div class=\"message-audio\">");
        for (const std::string& address : recordings) {
            // The preload hint asks the browser for little more than the length of a recording
            // until it is played.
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

void PageItemWriter::_write_attachments(std::string& page, const std::vector<AttachmentChip>& chips)
{
    page.append("<div class=\"message-attachments\">");
    for (const AttachmentChip& chip : chips) {
        // The same test chooses the opening tag here and the closing tag below; the two must stay
        // in step.
        if (chip.address.empty()) {
            page.append("<span class=\"attachment\">");
        } else {
            page.append("<a class=\"attachment\" href=\"");
            HtmlEscaper::append_escaped(page, std::string_view(chip.address));
            page.append("\">");
        }
        page.append("<span class=\"attachment-name\">");
        // Names come from the user or the export and may hold any character, so they are escaped
        // like message text.
        HtmlEscaper::append_escaped(page, std::string_view(chip.name));
        page.append("</span> <span class=\"attachment-details\">");
        HtmlEscaper::append_escaped(page, std::string_view(chip.details));
        page.append("</span>");
        page.append(chip.address.empty() ? "</span>" : "</a>");
    }
    page.append("</div>");
}

void PageItemWriter::_write(std::string& page, const ErrorNote& note)
{
    // A blank error leaves nothing, and write or _write_entries then takes back the separator
    // before it.
    if (TextRules::trimmed(note.text).empty())
        return;
    page.append("<div class=\"error-note\"><div class=\"error-header\">Error <span "
                "class=\"timestamp\">");
    append_utf8(page, ConversationProcessor::get_message_timestamp(note.message));
    page.append("</span></div><div class=\"message-content\">");
    _convert(page, note.text, MessageBlock::Form::MARKDOWN, {});
    page.append("</div></div>");
}

void PageItemWriter::_write(std::string& page, const ToolFold& fold)
{
    std::string inside;
    _write_entries(inside, fold);
    // Entries can all come to nothing, for instance when they hold only images that have no file;
    // then the fold goes too, summary and all.
    if (inside.empty())
        return;
    // Opens the fold when the query is found inside, so that a match is not hidden behind the
    // summary. This needs the finished inside, which is why it is written first.
    page.append(m_highlighter.found_in(inside) ? "<details class=\"tool-activity\" open><summary>"
                                               : "<details class=\"tool-activity\"><summary>");
    HtmlEscaper::append_escaped(page, fold.summary);
    page.append("</summary>");
    page.append(inside);
    page.append("</details>");
}

void PageItemWriter::_write_entries(std::string& out, const ToolFold& fold)
{
    for (const ToolFold::Entry& entry : fold.entries) {
        // Takes a line break back when its entry wrote nothing, as write does for items. `out`
        // holds this fold's entries alone, so its being empty means that no entry has come yet.
        const std::size_t before = out.size();
        if (before > 0)
            out += '\n';
        const std::size_t content = out.size();
        std::visit([&](const auto& value) { _write(out, value); }, entry);
        if (out.size() == content)
            out.resize(before);
    }
}

// Takes one of three forms: a fold when something stands inside, a single line when there is only
// a recap, and nothing when there is neither.
void PageItemWriter::_write(std::string& page, const ReasoningFold& fold)
{
    std::string inside;
    for (const ReasoningFold::Step& step : fold.steps) {
        if (const auto* thoughts = std::get_if<ThoughtsStep>(&step)) {
            _write_thoughts(inside, *thoughts);
        } else {
            // Written apart because a tool fold may come out empty, and the line break belongs
            // only between two parts that are there.
            std::string tool;
            _write(tool, std::get<ToolFold>(step));
            if (!tool.empty() && !inside.empty())
                inside += '\n';
            inside.append(tool);
        }
    }
    const bool folds = !inside.empty();
    if (!folds && !fold.recap)
        return;
    // `inside` includes the nested tool folds, so a match in one of them opens this fold as well
    // as its own.
    if (folds)
        page.append(m_highlighter.found_in(inside) ? "<details class=\"reasoning\" open><summary>"
                                                   : "<details class=\"reasoning\"><summary>");
    else
        page.append("<div class=\"reasoning-line\">");
    // The fixed words stand in both when no recap ended the reasoning and when the recap has no
    // text.
    if (fold.recap && !TextRules::trimmed(fold.recap_text).empty())
        _plain(page, fold.recap_text);
    else
        page.append(NO_RECAP_SUMMARY);
    // The time shown is the recap's own, so reasoning without a recap has none.
    if (fold.recap) {
        const QString time = ConversationProcessor::get_message_timestamp(fold.recap);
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

void PageItemWriter::_write_thoughts(std::string& out, const ThoughtsStep& step)
{
    // The message's own text comes first, as a thought without a summary, and the listed thoughts
    // follow it.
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
        // Either part may be missing, but not both, since thoughts_of leaves such entries out; no
        // empty division is written.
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

// Always writes at least the header, so a card is never taken back, even when its text cannot be
// shown and only the notes say why.
void PageItemWriter::_write(std::string& page, const CanvasCard& card)
{
    page.append("<div class=\"canvas-card\"><div class=\"canvas-header\"><span "
                "class=\"canvas-label\">Canvas</span> ");
    _plain(page, TextRules::trimmed(card.title).empty() ? UNTITLED_DOCUMENT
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
    // The pointer is tested before the text, as it is null for a document that cannot be shown. A
    // blank document gets no content division.
    if (card.content && !TextRules::trimmed(*card.content).empty()) {
        page.append("<div class=\"canvas-content\">");
        // For code the language passes through append_fenced, which trims it to what an info
        // string may hold; for Markdown it is not used.
        _convert(page, *card.content,
                 card.is_code ? MessageBlock::Form::CODE : MessageBlock::Form::MARKDOWN,
                 card.language);
        page.append("</div>");
    }
    page.append("</div>");
}
