#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <RecordView.h>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What a conversation page shows, item by item, before any of it is written:
// PageItemGrouper makes the items from the message list, and a writer (the
// HTML page, or any other form) walks them. Text is the messages' own, as
// views into the record or as rewritten copies; nothing here is markup.

// A message's text as the page uses it: the extracted text, or a rewritten
// copy of it (citation markers turned into links).
struct PageText
{
    std::string_view extracted;
    std::optional<std::string> rewritten;

    std::string_view view() const { return rewritten ? std::string_view(*rewritten) : extracted; }
};

// A file a user attached to a message (metadata.attachments[]).
struct PageAttachment
{
    // Empty when the ID is not one that names a file of the export.
    std::string_view file_id;
    std::string_view name;
    std::optional<std::uint64_t> size;
    std::string_view mime_type;
};

// One message as the page has always shown it: a header with its sender and
// time over its text, then its images, recordings and attachments.
struct MessageBlock
{
    // How the text reads: Markdown, or code and a program's output as typed.
    enum class Form
    {
        MARKDOWN,
        CODE,
        OUTPUT,
    };

    RecordView message;
    PageText text;
    Form form = Form::MARKDOWN;
    // For CODE: the language of the code, possibly empty.
    std::string_view language;
    std::vector<std::string_view> image_ids;
    std::vector<std::string_view> audio_ids;
    std::vector<PageAttachment> attachments;
};

// An error of the system or of a tool: a note, not an answer.
struct ErrorNote
{
    RecordView message;
    std::string_view text;
};

// The reasoning summaries of one "thoughts" message.
struct ThoughtsStep
{
    struct Thought
    {
        std::string_view summary;
        // The thought's content, or its chunks joined when it has none.
        std::string content;
    };

    RecordView message;
    // The message's own extracted text, which some exports carry beside (or
    // instead of) the list of thoughts.
    std::string_view text;
    std::vector<Thought> thoughts;
};

// A closed fold of consecutive tool traffic, summarised in the user's words
// ("Searched the web"); inside, each message as it has always been shown.
struct ToolFold
{
    using Entry = std::variant<MessageBlock, ErrorNote>;

    std::string summary;
    std::vector<Entry> entries;
};

// A closed fold of reasoning under its recap ("Thought for 29s"); the tool
// work done while thinking stands inside it, in order, as folds of its own.
struct ReasoningFold
{
    using Step = std::variant<ThoughtsStep, ToolFold>;

    // The recap that ends the reasoning, or an empty view when none does.
    RecordView recap;
    std::string_view recap_text;
    std::vector<Step> steps;
};

// A canvas document as it stands after a call that created or edited it.
struct CanvasCard
{
    std::string title;
    // For a document of code ("code/python"), its language; else Markdown.
    bool is_code = false;
    std::string language;
    // The document's text; nullptr when it cannot be shown (notes say why).
    std::shared_ptr<const std::string> content;
    // ChatGPT's version number of the document, when the reply gives one.
    std::optional<std::int64_t> version;
    // What could not be replayed, one short sentence each.
    std::vector<std::string> notes;
};

// Where a node has several children, each alternative's first item is
// marked as the version it is; the one on the path to the conversation's
// current node is the one ChatGPT showed last.
struct BranchMark
{
    std::size_t version = 0; // from 1
    std::size_t count = 0;
    bool shown_last = false;
};

struct PageItem
{
    using Content = std::variant<MessageBlock, ErrorNote, ReasoningFold, ToolFold, CanvasCard>;

    Content content;
    std::optional<BranchMark> branch;
};

using PageItems = std::vector<PageItem>;
