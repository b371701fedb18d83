#pragma once

#include "HtmlHighlighter.h"
#include "LatexDelimiters.h"
#include "PageItem.h"

#include <QString>
#include <RecordView.h>
#include <string>
#include <string_view>
#include <vector>

class ImageLinker;
class MarkdownConverter;
class MediaLinker;

// Writes the items of one conversation page (PageItemGrouper) as HTML: each
// message block under its header naming the sender and time, with its
// images, recordings and attachment chips; error notes; reasoning and tool
// work in folds, a fold that holds a highlight open; canvas cards; the mark
// of each branch's version. Message text goes through the formula delimiters
// (LatexDelimiters) and the Markdown converter, then the query is
// highlighted (HtmlHighlighter). The page around the items is the
// renderer's.
//
// Each item is written whole or not at all: one that shows nothing (an
// image-only message whose images the export lacks) leaves no trace, not even
// its separator.
class PageItemWriter final
{
public:
    // The summary of reasoning that no recap closes.
    static constexpr std::string_view NO_RECAP_SUMMARY = "Thinking";
    static constexpr std::string_view UNTITLED_DOCUMENT = "Untitled document";

    // An attachment's chip: its name, its details and the address it links
    // to (empty: no link).
    struct AttachmentChip
    {
        std::string name;
        std::string details;
        std::string address;
    };

    // The writer refers to `md`, `images` and `media`, which must outlive it.
    // Without `images` no image is shown; without `media` recordings get no
    // player and chips no link.
    PageItemWriter(const MarkdownConverter& md, const QString& query, ImageLinker* images,
                   MediaLinker* media);
    Q_DISABLE_COPY_MOVE(PageItemWriter)

    // Appends `item` to `page`, after a newline when it is not the first.
    // Gives whether anything was written.
    bool write(std::string& page, const PageItem& item, bool first);

    // "version 2 of 3", and whether it is the one ChatGPT showed last.
    static std::string branch_text(const BranchMark& mark);
    // What an attachment's chip says after its name: its kind, and its size
    // when known ("PDF \u00B7 81.7 KB").
    static std::string attachment_details(const PageAttachment& attachment);
    // The chips of a message's attachments. Where an attachment's metadata
    // gives no name, or no media type, the export's own name for the file
    // (MediaLinker::attachment_name) gives the name, or the kind by its
    // extension; an attachment left without a name has no chip.
    static std::vector<AttachmentChip>
    attachment_chips(const std::vector<PageAttachment>& attachments, MediaLinker* media);
    // Appends `code` as a fenced code block of Markdown, with a fence longer
    // than any run of backticks inside it, so no line of the code can close it.
    static void append_fenced(std::string& markdown, std::string_view code,
                              std::string_view language);
    // One message block: the header of `message` over `html`, its content.
    static std::string message_block(RecordView message, std::string_view html);

private:
    void _convert(std::string& out, std::string_view text, MessageBlock::Form form,
                  std::string_view language);
    void _plain(std::string& out, std::string_view text);

    void _write(std::string& page, const MessageBlock& block);
    void _write(std::string& page, const ErrorNote& note);
    void _write(std::string& page, const ToolFold& fold);
    void _write(std::string& page, const ReasoningFold& fold);
    void _write(std::string& page, const CanvasCard& card);
    void _write_attachments(std::string& page, const std::vector<AttachmentChip>& chips);
    void _write_entries(std::string& out, const ToolFold& fold);
    void _write_thoughts(std::string& out, const ThoughtsStep& step);

    const MarkdownConverter& m_md;
    HtmlHighlighter m_highlighter;
    LatexDelimiters m_latex;
    ImageLinker* m_images;
    MediaLinker* m_media;
    // Scratch buffers, kept for the page's next message.
    std::string m_markdown;
    std::string m_html;
};
