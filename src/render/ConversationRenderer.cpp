/*
 * Builds the HTML page for one conversation in a single UTF-8 string and converts it to a QString
 * at the end. The constructor prepares the part that does not depend on the conversation, and
 * render_conversation puts it in front of the items that PageItemGrouper makes from the message
 * list. It goes over the items twice: first to estimate the size and pick the style rules, then to
 * have one PageItemWriter append their HTML. A conversation without messages, or whose items all
 * write nothing, gives a fixed notice instead. The static members hand their work to the helper
 * classes, so other callers get the same text as the page.
 */
#include "ConversationRenderer.h"

#include "ConversationProcessor.h"
#include "HtmlHighlighter.h"
#include "LatexDelimiters.h"
#include "MathJaxSetup.h"
#include "PageItemGrouper.h"

#include <variant>

namespace {

// Part of m_page_head, so it is in the page whatever the items are; the two notice pages go
// without it.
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

bool is_plain(const PageItem& item)
{
    // get_if gives null for an item that is not a message block, so the null test has to stay
    // ahead of the tests that read through the pointer.
    const auto* block = std::get_if<MessageBlock>(&item.content);
    return block != nullptr && !item.branch && block->form == MessageBlock::Form::MARKDOWN &&
           block->audio_ids.empty() && block->attachments.empty();
}

} // namespace

ConversationRenderer::ConversationRenderer(const MarkdownConverter& markdown_processor,
                                           QString script_location, QString integrity)
    : md(markdown_processor), m_page_head([&] {
          // The lambda runs during initialization, while the parameters it captures by reference
          // are alive; m_page_head is const and could not be filled in later. The body tag opened
          // here is closed at the end of render_conversation.
          std::string head = "<body>";
          MathJaxSetup::append_scripts(head, script_location, integrity);
          head += '\n';
          head.append(STYLE_BLOCKS);
          return head;
      }())
{}

QString ConversationRenderer::render_conversation(RecordView conversation,
                                                  const QString& search_query, ImageLinker* images,
                                                  MediaLinker* media) const
{
    const MessageList messages = ConversationProcessor::get_messages(conversation);
    if (messages.empty())
        return NO_MESSAGES_PAGE;
    const PageItems items = PageItemGrouper::group(conversation, messages);

    // The style rules stand ahead of the first item, so all items are looked at before any is
    // written. One item that is not plain is enough to bring the extension rules in.
    std::size_t text_size = 0;
    bool plain = true;
    for (const PageItem& item : items) {
        if (const auto* block = std::get_if<MessageBlock>(&item.content))
            text_size += block->text.view().size();
        plain = plain && is_plain(item);
    }
    // Only an estimate, as the text of folds and cards is not counted; the string still grows when
    // needed. With 10 items and 8000 bytes of message text it reserves the head plus 8000 + 2000 +
    // 2560 + 16 bytes.
    std::string page;
    // Markdown grows a little as HTML; each block adds its header.
    page.reserve(m_page_head.size() + text_size + text_size / 4 + items.size() * 256 + 16);
    page.append(m_page_head);
    if (!plain)
        page.append(EXTENSION_STYLE_BLOCK);

    PageItemWriter writer(md, search_query, images, media);
    bool wrote = false;
    // The call stands left of the ||, so it runs for each item; the other way round, writing would
    // stop after the first item that gave true. The last argument stays true until something was
    // written: if the first item gives false and the second true, the calls get true, true, false.
    for (const PageItem& item : items)
        wrote = writer.write(page, item, !wrote) || wrote;
    // By now the page holds the head and perhaps the extension rules, so its size cannot tell
    // whether an item was written.
    if (!wrote)
        return NO_READABLE_MESSAGES_PAGE;
    page.append("</body>");
    return QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size()));
}

std::string ConversationRenderer::branch_text(const BranchMark& mark)
{
    return PageItemWriter::branch_text(mark);
}

std::string ConversationRenderer::attachment_details(const PageAttachment& attachment)
{
    return PageItemWriter::attachment_details(attachment);
}

std::vector<ConversationRenderer::AttachmentChip>
ConversationRenderer::attachment_chips(const std::vector<PageAttachment>& attachments,
                                       MediaLinker* media)
{
    return PageItemWriter::attachment_chips(attachments, media);
}

std::string ConversationRenderer::fenced_code(std::string_view code, std::string_view language)
{
    std::string markdown;
    PageItemWriter::append_fenced(markdown, code, language);
    return markdown;
}

std::string ConversationRenderer::_preprocess_latex(std::string_view text)
{
    return LatexDelimiters::converted(text);
}

std::string ConversationRenderer::_apply_html_highlighting(std::string_view html_text,
                                                           const QString& search_query)
{
    return HtmlHighlighter::highlighted(html_text, search_query);
}

std::string ConversationRenderer::_render_message(RecordView message,
                                                  std::string_view processed_html)
{
    return PageItemWriter::message_block(message, processed_html);
}
