/*
 * Turns a conversation's messages into page items in two steps. Grouping's constructor first reads
 * each message into a Prepared record, and the answers to whether each shows anything go to
 * MessageBranches, so the branch marks and the items rest on the same reading. run then walks the
 * records with one index: each kind of message takes a stretch of one or more records, builds the
 * contents for it, and hands both to _emit, which adds the branch mark. Tool stretches also feed a
 * single CanvasReplay, which has to meet the calls in list order and each of them once.
 */
#include "PageItemGrouper.h"

#include "CanvasReplay.h"
#include "CitationRewriter.h"
#include "MessageAttachments.h"
#include "MessageAudio.h"
#include "MessageBranches.h"
#include "MessageExtractor.h"
#include "MessageImages.h"
#include "MessageShape.h"
#include "TextRules.h"
#include "ToolActivity.h"

#include <algorithm>
#include <boost/json/parse.hpp>

namespace {

// Compared whole with the recipient of a call and with the author of its reply; a name that only
// begins like one of these takes no part in the replay.
constexpr std::string_view CREATE_TEXTDOC = "canmore.create_textdoc";
constexpr std::string_view UPDATE_TEXTDOC = "canmore.update_textdoc";

// One message of the list with what the page may show of it.
struct Prepared
{
    RecordView message; // empty: not an object, never shown
    // A view, like the IDs below: it lasts as long as the record it was read from, not as long as
    // this struct.
    std::string_view text;
    MessageShape shape;
    std::vector<std::string_view> image_ids;
    std::vector<std::string_view> audio_ids;
    std::vector<PageAttachment> attachments;
    // Filled for the kind THOUGHTS alone; for other messages it stays empty and has no say in
    // shows_anything.
    std::vector<ThoughtsStep::Thought> thoughts;

    // extract_text gives trimmed text, or empty text when there is none.
    bool has_text() const { return !text.empty(); }
    // A recap counts even without text, because it still closes a fold and gives it its time. A
    // message that is not an object never counts, whatever else its members hold.
    bool shows_anything() const
    {
        return message &&
               (has_text() || !image_ids.empty() || !audio_ids.empty() || !attachments.empty() ||
                !thoughts.empty() || shape.kind() == MessageShape::Kind::RECAP);
    }
};

// Drops each entry that has neither a summary nor a content once both are trimmed, so an empty
// list means there is nothing to show.
std::vector<ThoughtsStep::Thought> thoughts_of(RecordView message)
{
    std::vector<ThoughtsStep::Thought> thoughts;
    for (const RecordView entry : message.find("content").find("thoughts").elements()) {
        // The summary can stay a view, but the content is copied, since text joined from chunks
        // stands nowhere in the record as one piece.
        ThoughtsStep::Thought thought{TextRules::trimmed(entry.find("summary").as_string()),
                                      std::string(entry.find("content").as_string())};
        // A thought still being written keeps its text in chunks.
        if (TextRules::trimmed(thought.content).empty()) {
            // Chunks count only when the content is blank. The blank content is cleared first so
            // that it does not lead the joined text: a content of one space with the chunks "Look"
            // and "ing" becomes "Looking".
            if (const RecordView chunks = entry.find("chunks"); chunks.is_array()) {
                thought.content.clear();
                for (const RecordView chunk : chunks.elements())
                    thought.content += chunk.as_string();
            }
        }
        // Content of nothing but white space becomes empty, so that here and in the writer a plain
        // empty() is test enough. Other content keeps the white space around it.
        if (TextRules::trimmed(thought.content).empty())
            thought.content.clear();
        if (!thought.summary.empty() || !thought.content.empty())
            thoughts.push_back(std::move(thought));
    }
    return thoughts;
}

// The order matters: the shape needs the text, because a hidden message is tool traffic only if it
// holds some, and the thoughts are read only once the shape is known.
Prepared prepare(RecordView message)
{
    Prepared prepared;
    // An empty record still takes its place in the list, which keeps the indices here equal to
    // those of the message list.
    if (!message.is_object())
        return prepared;
    prepared.message = message;
    prepared.text = MessageExtractor::extract_text(message);
    prepared.shape = MessageShape(message, prepared.text);
    prepared.image_ids = MessageImages::file_ids(message);
    prepared.audio_ids = MessageAudio::file_ids(message);
    prepared.attachments = MessageAttachments::of(message);
    // An uploaded image is shown as itself, not named once more as a file.
    std::erase_if(prepared.attachments, [&](const PageAttachment& attachment) {
        // Matched by file ID and not by name: with the image a and the attachments a and b, only b
        // is left.
        return std::find(prepared.image_ids.begin(), prepared.image_ids.end(),
                         attachment.file_id) != prepared.image_ids.end();
    });
    if (prepared.shape.kind() == MessageShape::Kind::THOUGHTS)
        prepared.thoughts = thoughts_of(message);
    return prepared;
}

// A copy is kept only when rewrite_into reports a rewrite; otherwise the page uses the view and
// the string made here is dropped.
PageText page_text(const Prepared& prepared)
{
    PageText text{prepared.text, std::nullopt};
    std::string rewritten;
    if (CitationRewriter::rewrite_into(prepared.message, prepared.text, rewritten))
        text.rewritten = std::move(rewritten);
    return text;
}

// Only an object or an array counts. A bare number or a quoted word is valid JSON too, but as the
// text of a call it reads as ordinary text, and the look at the first character also spares most
// prose a parse.
bool is_json_text(std::string_view text)
{
    const std::string_view trimmed = TextRules::trimmed(text);
    if (trimmed.empty() || (trimmed.front() != '{' && trimmed.front() != '['))
        return false;
    boost::json::parse_options options;
    // Bounds how deep the parser follows nested values. Text nested deeper ends in an error and is
    // then shown as Markdown, not as JSON.
    options.max_depth = 64;
    // With an error code the parser reports malformed text instead of throwing. Anything but white
    // space after the first complete value is an error as well, so an object followed by a
    // sentence is not JSON.
    boost::system::error_code error;
    (void)boost::json::parse(trimmed, error, {}, options);
    return !error;
}

// How a folded message's text reads: code as code, a program's output as
// typed, a call's arguments written as JSON as code, the rest as Markdown.
void choose_form(const Prepared& prepared, MessageBlock& block)
{
    // The block comes in as Markdown and stays so when no case below applies. The content type is
    // asked first, so a call of type "code" is not tested for JSON.
    const std::string_view type = prepared.shape.content_type();
    if (type == "code") {
        block.form = MessageBlock::Form::CODE;
        block.language = prepared.message.find("content").find("language").as_string();
        if (block.language == "unknown")
            block.language = {};
        // Reached also when the language was "unknown", which was emptied just above. It is a
        // prefix test, so every tool whose name begins with "python" counts, while a language the
        // message names itself wins.
        if (block.language.empty() && prepared.shape.tool_name().starts_with("python"))
            block.language = "python";
    } else if (type == "execution_output") {
        block.form = MessageBlock::Form::OUTPUT;
    } else if (prepared.shape.is_call() && is_json_text(prepared.text)) {
        block.form = MessageBlock::Form::CODE;
        block.language = "json";
    }
}

// Serves one grouping: run moves the items out and advances the canvas replay, so it is to be
// called once. The records do not change after the constructor, which lets the methods hold
// references and indices into them.
class Grouping final
{
public:
    Grouping(RecordView conversation, const MessageList& messages)
    {
        m_prepared.reserve(messages.size());
        std::vector<bool> shown;
        shown.reserve(messages.size());
        for (const RecordView message : messages) {
            m_prepared.push_back(prepare(message));
            shown.push_back(m_prepared.back().shows_anything());
        }
        // Built last, since it needs the flags of all messages. The later methods use it without
        // asking whether it is there.
        m_branches.emplace(conversation, messages, shown);
    }
    Q_DISABLE_COPY_MOVE(Grouping)

    PageItems run()
    {
        std::size_t i = 0;
        // Every way through the body must move i forward. _reasoning and _tool_run do, because the
        // message they start at is of a kind they take and _continues always admits the start.
        while (i < m_prepared.size()) {
            const Prepared& prepared = m_prepared[i];
            const std::size_t start = i;
            if (!prepared.message) {
                ++i;
                continue;
            }
            switch (prepared.shape.kind()) {
            case MessageShape::Kind::THOUGHTS:
            case MessageShape::Kind::RECAP:
                i = _reasoning(i);
                break;
            case MessageShape::Kind::TOOL: {
                ToolFold fold;
                std::vector<PageItem::Content> results;
                i = _tool_run(i, fold, results);
                std::vector<PageItem::Content> contents;
                // The fold can be empty while there are results: a shown tool reply that holds
                // only images gives no entry, just the block of images.
                if (!fold.entries.empty())
                    contents.emplace_back(std::move(fold));
                for (PageItem::Content& result : results)
                    contents.push_back(std::move(result));
                _emit(std::move(contents), start, i);
                break;
            }
            case MessageShape::Kind::ERROR:
                ++i;
                if (prepared.has_text())
                    _emit_one(ErrorNote{prepared.message, prepared.text}, start, i);
                break;
            // A preamble that stands outside a stretch of reasoning ends up here too, as an
            // ordinary message.
            case MessageShape::Kind::PLAIN:
                ++i;
                if (prepared.shows_anything())
                    _emit_one(_block_of(prepared, true), start, i);
                break;
            }
        }
        return std::move(m_items);
    }

private:
    // Whether message i may join what began before it.
    bool _continues(std::size_t i, std::size_t start) const
    {
        // The start is exempt, because a run may well begin with an alternative; it may only not
        // reach into the next. With alternatives starting at 4 and 7, a run from 4 covers 4 to 6
        // at most.
        return i < m_prepared.size() && (i == start || !m_branches->starts_alternative(i));
    }

    // The test of the message is needed because the record of a non-object has a default shape,
    // whose kind is PLAIN.
    bool _is(std::size_t i, MessageShape::Kind kind) const
    {
        return i < m_prepared.size() && m_prepared[i].message && m_prepared[i].shape.kind() == kind;
    }

    // The end of the run of tool traffic that begins at i (messages that are
    // not objects, which show nothing, go along).
    std::size_t _end_of_tool_run(std::size_t i) const
    {
        // Gives the index after the last message taken. If 2 and 4 are tool traffic, 3 is not an
        // object and 5 is an answer, a run from 2 ends at 5.
        const std::size_t start = i;
        while (_continues(i, start) && (!m_prepared[i].message || _is(i, MessageShape::Kind::TOOL)))
            ++i;
        return i;
    }

    // Builds one fold from the thoughts or recap at i and gives the index after the last message
    // taken. Thoughts at 3, a call at 4, its reply at 5, thoughts at 6 and a recap at 7 become one
    // fold of three steps, and 8 is returned. Whatever stops the loop without being taken is left
    // for run.
    std::size_t _reasoning(std::size_t i)
    {
        const std::size_t start = i;
        ReasoningFold fold;
        // What the reader saw while the model thought comes before the fold.
        std::vector<PageItem::Content> contents;
        // Gathers what the tools made in all the runs inside the fold. It is shown after the fold,
        // where it can be seen while the fold is closed.
        std::vector<PageItem::Content> results;
        while (_continues(i, start)) {
            const Prepared& prepared = m_prepared[i];
            if (!prepared.message) {
                ++i;
                continue;
            }
            const MessageShape::Kind kind = prepared.shape.kind();
            if (kind == MessageShape::Kind::THOUGHTS) {
                // Thoughts with nothing to show add no step, yet they do not end the reasoning
                // either.
                if (!prepared.thoughts.empty() || prepared.has_text())
                    fold.steps.emplace_back(
                        ThoughtsStep{prepared.message, prepared.text, prepared.thoughts});
                ++i;
                continue;
            }
            // A recap always closes the fold. Thoughts that come after it start another one when
            // run calls here again.
            if (kind == MessageShape::Kind::RECAP) {
                fold.recap = prepared.message;
                fold.recap_text = prepared.text;
                ++i;
                break;
            }
            if (kind == MessageShape::Kind::PLAIN && prepared.shape.is_preamble()) {
                if (prepared.shows_anything())
                    contents.emplace_back(_block_of(prepared, true));
                ++i;
                continue;
            }
            // Tool work belongs to the reasoning only when more reasoning
            // follows it; otherwise the reasoning ends before it.
            const std::size_t end = kind == MessageShape::Kind::TOOL ? _end_of_tool_run(i) : i;
            // For any kind but TOOL the end is still i, so the loop stops with that message
            // untaken. The look ahead has to come before _tool_run: a tool run left out here is
            // folded later by run, and folding it twice would replay its canvas calls twice.
            if (end == i || !_continues(end, start) ||
                !(_is(end, MessageShape::Kind::THOUGHTS) || _is(end, MessageShape::Kind::RECAP)))
                break;
            ToolFold tool_fold;
            _tool_run(i, tool_fold, results);
            if (!tool_fold.entries.empty())
                fold.steps.emplace_back(std::move(tool_fold));
            i = end;
        }
        // A recap alone is enough for a fold. Without one there must be a step, since thoughts
        // that showed nothing leave the fold empty.
        if (fold.recap || !fold.steps.empty())
            contents.emplace_back(std::move(fold));
        for (PageItem::Content& result : results)
            contents.push_back(std::move(result));
        _emit(std::move(contents), start, i);
        return i;
    }

    // Folds the run of tool traffic that begins at i into `fold`, and puts
    // what the tools made into `results`. Gives the end of the run.
    std::size_t _tool_run(std::size_t i, ToolFold& fold, std::vector<PageItem::Content>& results)
    {
        const std::size_t end = _end_of_tool_run(i);
        ToolActivity activity;
        for (std::size_t k = i; k < end; ++k) {
            const Prepared& prepared = m_prepared[k];
            // Such a message is passed over entirely: it is not counted in the summary, and if it
            // is a call it is not replayed.
            if (!prepared.message || !prepared.shows_anything())
                continue;
            // tool_name is the recipient for a call and the author for a reply. What has neither
            // and is not from a tool is in the run because it was hidden and holds text.
            if (!prepared.shape.tool_name().empty())
                activity.add_tool(prepared.shape.tool_name());
            else if (prepared.shape.role() == "tool")
                activity.add_unnamed_tool();
            else
                activity.add_hidden_context();
            if (prepared.shape.content_type() == "tether_quote")
                activity.add_file_read(TextRules::trimmed(
                    prepared.message.find("content").find("domain").as_string()));

            // MessageShape asks for tool traffic before it asks for errors, so an error that a
            // tool reports arrives here and not in run's ERROR case.
            if (prepared.shape.is_error()) {
                if (prepared.has_text())
                    fold.entries.emplace_back(ErrorNote{prepared.message, prepared.text});
            } else {
                // What ChatGPT hid stays hidden, images and all; the images
                // of a reply it showed are the result, shown after the fold.
                MessageBlock block = _block_of(prepared, prepared.shape.is_hidden());
                choose_form(prepared, block);
                // Rewritten citations are Markdown links, which would stand as raw characters in
                // code or output; without the copy, view() falls back to the extracted text.
                if (block.form != MessageBlock::Form::MARKDOWN)
                    block.text.rewritten.reset();
                // Asks the block and not the message for images, as those of a shown reply were
                // left out of it and go to the results.
                if (prepared.has_text() || !block.image_ids.empty() || !block.audio_ids.empty() ||
                    !block.attachments.empty())
                    fold.entries.emplace_back(std::move(block));
                if (!prepared.shape.is_hidden() && !prepared.image_ids.empty()) {
                    MessageBlock images{prepared.message,
                                        {},
                                        MessageBlock::Form::MARKDOWN,
                                        {},
                                        prepared.image_ids,
                                        {},
                                        {}};
                    results.emplace_back(std::move(images));
                }
            }
            // Done in list order, with the run's end as the limit, so a reply beyond the run is
            // never taken for this call's.
            if (prepared.shape.is_call())
                _replay_canvas(k, end, results);
        }
        fold.summary = activity.summary();
        return end;
    }

    void _replay_canvas(std::size_t call, std::size_t end, std::vector<PageItem::Content>& results)
    {
        const Prepared& prepared = m_prepared[call];
        const std::string_view tool = prepared.shape.recipient();
        if (tool != CREATE_TEXTDOC && tool != UPDATE_TEXTDOC)
            return;
        // The reply: the tool's next message in the run, before any other call.
        RecordView reply;
        // Stops at the next call, whichever tool it goes to. With calls at 5 and 6 and a reply at
        // 7, the call at 5 goes to the replay with an empty reply, and the call at 6 gets the one
        // at 7.
        for (std::size_t k = call + 1; k < end && !reply; ++k) {
            const Prepared& next = m_prepared[k];
            if (!next.message)
                continue;
            if (next.shape.is_call())
                break;
            if (next.shape.role() == "tool" && next.shape.tool_name() == tool)
                reply = next.message;
        }
        if (tool == CREATE_TEXTDOC) {
            // A creation may yield no card, and then nothing is shown after the fold; an update
            // gives a card in every case.
            if (std::optional<CanvasCard> card = m_canvas.create(prepared.text, reply))
                results.emplace_back(std::move(*card));
        } else {
            results.emplace_back(m_canvas.update(prepared.text, reply));
        }
    }

    // Leaves the form at Markdown; only _tool_run changes it, through choose_form. Without images
    // the caller must show them itself, while recordings and attachments go along either way.
    MessageBlock _block_of(const Prepared& prepared, bool with_images) const
    {
        MessageBlock block;
        block.message = prepared.message;
        if (prepared.has_text())
            block.text = page_text(prepared);
        if (with_images)
            block.image_ids = prepared.image_ids;
        block.audio_ids = prepared.audio_ids;
        block.attachments = prepared.attachments;
        return block;
    }

    // The items made of messages [from, to), the first with the mark of
    // an alternative that begins among them.
    void _emit(std::vector<PageItem::Content> contents, std::size_t from, std::size_t to)
    {
        std::optional<BranchMark> mark;
        // The mark need not sit on the first message of the stretch: if 3 shows nothing and 4
        // carries the mark, the first item made from 3 to 6 gets it.
        for (std::size_t k = from; k < to && !mark; ++k)
            mark = m_branches->mark(k);
        for (PageItem::Content& content : contents) {
            m_items.push_back(PageItem{std::move(content), mark});
            // Only the first item is marked, so a fold and the cards after it do not repeat the
            // version.
            mark.reset();
        }
    }

    void _emit_one(PageItem::Content content, std::size_t from, std::size_t to)
    {
        std::vector<PageItem::Content> contents;
        // Pushed rather than listed in braces, because an initializer list would copy the content
        // instead of moving it.
        contents.push_back(std::move(content));
        _emit(std::move(contents), from, to);
    }

    // One record for each entry of the message list, at the same index.
    std::vector<Prepared> m_prepared;
    // Optional only to put off its making: it cannot be assigned, and its arguments are not ready
    // before the constructor's loop is done.
    std::optional<MessageBranches> m_branches;
    // One for the whole list, so that a call in a later run meets the state that earlier calls
    // left.
    CanvasReplay m_canvas;
    PageItems m_items;
};

} // namespace

PageItems PageItemGrouper::group(RecordView conversation, const MessageList& messages)
{
    // The items outlive the Grouping, which ends here: they own their lists or hold views into the
    // record, and nothing in them points back to it.
    return Grouping(conversation, messages).run();
}
