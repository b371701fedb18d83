#pragma once

#include "PageItemWriter.h"

#include <QLatin1StringView>
#include <QString>
#include <RecordView.h>
#include <string>
#include <string_view>
#include <vector>

class ImageLinker;
class MarkdownConverter;
class MediaLinker;

// Turns one conversation record into the page shown in the chat area: every
// message with text as Markdown rendered to HTML under a header naming its
// sender and time, the search query highlighted, and MathJax set up to typeset
// the formulas once the page is shown. What ChatGPT itself kept out of the
// conversation (reasoning, tool traffic, hidden context) is grouped into
// closed folds (PageItemGrouper), verbatim, and canvas documents show as
// cards; the page is the one place where all of it is written as HTML. The
// renderer writes the page around the items, its scripts and style rules;
// PageItemWriter writes the items.
class ConversationRenderer final
{
public:
    static constexpr QLatin1StringView DEFAULT_SCRIPT_LOCATION{
        "https://cdn.jsdelivr.net/npm/mathjax@3/es5/tex-mml-chtml.js"};
    // The digest of es5/tex-mml-chtml.js as MathJax 3.2.2 (the last 3.x release,
    // which mathjax@3 resolves to) ships it in its npm package:
    //   npm pack mathjax@3.2.2 && tar xzf mathjax-3.2.2.tgz &&
    //   openssl dgst -sha384 -binary package/es5/tex-mml-chtml.js | openssl base64 -A
    static constexpr QLatin1StringView DEFAULT_INTEGRITY{
        "sha384-Wuix6BuhrWbjDBs24bXrjf4ZQ5aFeFWBuKkFekO2t8xFU0iNaLQfp2K6/1Nxveei"};

    static constexpr QLatin1StringView NO_MESSAGES_PAGE{
        "<h3>No messages found in this conversation</h3>"};
    static constexpr QLatin1StringView NO_READABLE_MESSAGES_PAGE{
        "<h3>No readable messages found in this conversation</h3>"};

    // The renderer refers to `markdown_processor`, which must outlive it. An
    // empty `integrity` leaves the loader without integrity and crossorigin
    // attributes, for pages read from disk, whose writer checks the script.
    explicit ConversationRenderer(const MarkdownConverter& markdown_processor,
                                  QString script_location = DEFAULT_SCRIPT_LOCATION,
                                  QString integrity = DEFAULT_INTEGRITY);
    Q_DISABLE_COPY_MOVE(ConversationRenderer)

    // The whole page, or one of the two notice pages. An empty query
    // highlights nothing; the query is used as given, untrimmed. Citation
    // markers become source links (CitationRewriter). With `images`, each
    // image part of a message that it gives an address for is shown after
    // the message's text, inside its block; a message with such images and
    // no text gets a block too. Without it the page shows no images. With
    // `media`, recordings get an audio player and attachment chips a link.
    // A fold that holds a highlighted occurrence of the query is open.
    QString render_conversation(RecordView conversation, const QString& search_query = {},
                                ImageLinker* images = nullptr, MediaLinker* media = nullptr) const;

    // What the page shows around the messages' own text, for other forms of
    // the page (a note) to show the same (PageItemWriter says more).
    static constexpr std::string_view NO_RECAP_SUMMARY = PageItemWriter::NO_RECAP_SUMMARY;
    static constexpr std::string_view UNTITLED_DOCUMENT = PageItemWriter::UNTITLED_DOCUMENT;
    using AttachmentChip = PageItemWriter::AttachmentChip;
    static std::string branch_text(const BranchMark& mark);
    static std::string attachment_details(const PageAttachment& attachment);
    static std::vector<AttachmentChip>
    attachment_chips(const std::vector<PageAttachment>& attachments, MediaLinker* media);
    // Code, or a program's output, as the fenced block of Markdown that the
    // page's converter gets.
    static std::string fenced_code(std::string_view code, std::string_view language);

    // \[...\] becomes $$...$$, then \(...\) becomes $...$ (LatexDelimiters).
    static std::string _preprocess_latex(std::string_view text);
    // Every occurrence of the query in the text between tags wrapped in a
    // span of class "highlight" (HtmlHighlighter).
    static std::string _apply_html_highlighting(std::string_view html_text,
                                                const QString& search_query);
    // One message block around `processed_html`, the message's HTML.
    static std::string _render_message(RecordView message, std::string_view processed_html);

    const MarkdownConverter& md;

private:
    const std::string m_page_head;
};
