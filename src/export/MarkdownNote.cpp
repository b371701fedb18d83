/*
 * Builds the text of one conversation's Markdown note in two stages. items_of() groups the
 * messages as the page does and lets NoteItems turn each group into a NoteItem, asking the linkers
 * for addresses on the way. document() then writes each item with item_text(), joins the texts
 * under the title, and rewrites items as literal text while the joined body still resolves to
 * unsafe destinations. The front matter is put before the finished body last. Because the linkers
 * are called only in the first stage, items can be written again without copying files twice.
 */
#include "MarkdownNote.h"

#include "NoteMarkdown.h"

#include <algorithm>
#include <cmath>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <functional>
#include <ImageLinker.h>
#include <MediaLinker.h>
#include <PageItemGrouper.h>
#include <QDateTime>
#include <TextRules.h>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView NO_MESSAGES{"No messages found in this conversation"};
constexpr QLatin1StringView NO_READABLE_MESSAGES{"No readable messages found in this conversation"};

void append_utf8(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

RecordView first_filled(RecordView a, RecordView b)
{
    return TextRules::is_filled(a) ? a : b;
}

// "+02:00" for two hours east of UTC.
QString offset_text(int seconds)
{
    // The sign is taken from the seconds and the digits from their absolute value, or a negative
    // offset would carry a minus in both parts. For -12600 seconds that is 210 minutes, written
    // "-03:30".
    const QChar sign = seconds < 0 ? u'-' : u'+';
    const int minutes = std::abs(seconds) / 60;
    return u"%1%2:%3"_s.arg(sign)
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// The offset written is the one `time` itself carries. An invalid time, or a year that does not
// fit four digits, gives an empty string, and front_matter() then leaves the line out.
QString iso_text(const QDateTime& time)
{
    if (!time.isValid() || time.date().year() < 1 || time.date().year() > 9999)
        return {};
    return time.toString(u"yyyy-MM-dd'T'HH:mm:ss"_s) + offset_text(time.offsetFromUtc());
}

// The model named by the last answer that names one, else the conversation's
// default.
std::string_view model_of(RecordView conversation, const MessageList& messages)
{
    // Walked from the end, so that a conversation which changed models is filed under the latest
    // one. Answers without a model name are passed over rather than ending the search.
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        if (ConversationProcessor::get_message_sender(*message) != u"assistant"_s)
            continue;
        const std::string_view model = message->find("metadata").find("model_slug").as_string();
        if (!model.empty())
            return model;
    }
    return conversation.find("default_model_slug").as_string();
}

NoteItem notice(QLatin1StringView text)
{
    NoteItem item;
    item.kind = NoteItem::Kind::NOTICE;
    item.markdown = std::string(text.data(), static_cast<std::size_t>(text.size()));
    return item;
}

// "You 14/11/2023 @ 22:13:20", as the page's header reads; the name alone
// when the message has no time.
QString header_of(const QString& name, RecordView message)
{
    const QString time = ConversationProcessor::get_message_timestamp(message);
    return time.isEmpty() ? name : name + u' ' + time;
}

// Makes the items of a note from the page's items, keeping what the page
// writes and leaving out what it leaves out: a message that shows nothing
// (its images missing from the export), a fold with nothing inside, and
// with them their branch marks.
class NoteItems final
{
public:
    NoteItems(ImageLinker* images, MediaLinker* media) : m_images(images), m_media(media) {}
    Q_DISABLE_COPY_MOVE(NoteItems)

    void add(const PageItem& item)
    {
        // An _add() may append nothing. The size before the call tells whether it did and which
        // item is the new one, so a branch mark cannot land on the item before it.
        const std::size_t before = m_items.size();
        std::visit([&](const auto& content) { _add(m_items, content); }, item.content);
        if (item.branch && m_items.size() > before)
            m_items[before].branch = ConversationRenderer::branch_text(*item.branch);
    }

    std::vector<NoteItem>& result() { return m_items; }

private:
    // Text that is not Markdown goes into a code fence, so that its characters are not read as
    // markup.
    static std::string markdown_of(std::string_view text, MessageBlock::Form form,
                                   std::string_view language)
    {
        return form == MessageBlock::Form::MARKDOWN
                   ? ConversationRenderer::_preprocess_latex(text)
                   : ConversationRenderer::fenced_code(text, language);
    }

    // The linkers are asked before the block is judged empty, since what they return decides it: a
    // block without text whose one image has no address is dropped, while one whose image was
    // found stays with empty Markdown. Null linkers leave out images and recordings, but
    // attachments are still listed.
    void _add(std::vector<NoteItem>& out, const MessageBlock& block)
    {
        NoteItem item;
        if (m_images != nullptr) {
            for (const std::string_view file_id : block.image_ids) {
                std::string address = m_images->image_address(file_id);
                if (!address.empty())
                    item.images.push_back(std::move(address));
            }
        }
        if (m_media != nullptr) {
            for (const std::string_view file_id : block.audio_ids) {
                std::string address = m_media->audio_address(file_id);
                if (!address.empty())
                    item.recordings.push_back(std::move(address));
            }
        }
        for (ConversationRenderer::AttachmentChip& chip :
             ConversationRenderer::attachment_chips(block.attachments, m_media))
            item.attachments.push_back(
                {std::move(chip.name), std::move(chip.details), std::move(chip.address)});
        const std::string_view text = block.text.view();
        const bool has_text = !TextRules::trimmed(text).empty();
        if (!has_text && item.images.empty() && item.recordings.empty() && item.attachments.empty())
            return;
        if (has_text)
            item.markdown = markdown_of(text, block.form, block.language);
        // Every sender other than the user is headed "ChatGPT".
        const bool from_user =
            ConversationProcessor::get_message_sender(block.message) == u"user"_s;
        item.heading = header_of(from_user ? u"You"_s : u"ChatGPT"_s, block.message);
        out.push_back(std::move(item));
    }

    void _add(std::vector<NoteItem>& out, const ErrorNote& note)
    {
        if (TextRules::trimmed(note.text).empty())
            return;
        NoteItem item;
        item.kind = NoteItem::Kind::ERROR;
        item.heading = header_of(u"Error"_s, note.message);
        item.markdown = ConversationRenderer::_preprocess_latex(note.text);
        out.push_back(std::move(item));
    }

    // The entries are added to the fold's own list by the same overloads that fill the note, so
    // the rules for leaving out empty messages hold inside a fold as well.
    void _add(std::vector<NoteItem>& out, const ToolFold& fold)
    {
        NoteItem item;
        item.kind = NoteItem::Kind::FOLD;
        item.heading = TextRules::to_qstring(fold.summary);
        for (const ToolFold::Entry& entry : fold.entries)
            std::visit([&](const auto& value) { _add(item.entries, value); }, entry);
        if (!item.entries.empty())
            out.push_back(std::move(item));
    }

    // A step is either thoughts or a tool fold, which nests as a fold within this one. A fold
    // without entries is kept if it has a recap, and item_text() then writes just its heading. A
    // blank recap text falls back to NO_RECAP_SUMMARY, still followed by the recap's time when it
    // has one.
    void _add(std::vector<NoteItem>& out, const ReasoningFold& fold)
    {
        NoteItem item;
        item.kind = NoteItem::Kind::FOLD;
        for (const ReasoningFold::Step& step : fold.steps) {
            if (const auto* thoughts = std::get_if<ThoughtsStep>(&step))
                _add_thoughts(item.entries, *thoughts);
            else
                _add(item.entries, std::get<ToolFold>(step));
        }
        if (item.entries.empty() && !fold.recap)
            return;
        item.heading = fold.recap && !TextRules::trimmed(fold.recap_text).empty()
                           ? TextRules::to_qstring(fold.recap_text)
                           : TextRules::to_qstring(ConversationRenderer::NO_RECAP_SUMMARY);
        if (fold.recap) {
            const QString time = ConversationProcessor::get_message_timestamp(fold.recap);
            if (!time.isEmpty())
                item.heading += u' ' + time;
        }
        out.push_back(std::move(item));
    }

    static void _add_text(std::vector<NoteItem>& out, std::string_view markdown)
    {
        NoteItem item;
        item.kind = NoteItem::Kind::TEXT;
        item.markdown = ConversationRenderer::_preprocess_latex(markdown);
        out.push_back(std::move(item));
    }

    // The entries keep reading order: the step's own text, then for each thought its summary
    // before its content.
    static void _add_thoughts(std::vector<NoteItem>& out, const ThoughtsStep& step)
    {
        if (!TextRules::trimmed(step.text).empty())
            _add_text(out, step.text);
        for (const ThoughtsStep::Thought& thought : step.thoughts) {
            if (!thought.summary.empty())
                _add_text(out, thought.summary);
            if (!thought.content.empty())
                _add_text(out, thought.content);
        }
    }

    // Unlike the other kinds, a canvas is added even when it has no content: its title, version
    // and notes are still shown, and the Markdown stays empty.
    static void _add(std::vector<NoteItem>& out, const CanvasCard& card)
    {
        NoteItem item;
        item.kind = NoteItem::Kind::CANVAS;
        item.heading = TextRules::to_qstring(TextRules::trimmed(card.title).empty()
                                                 ? ConversationRenderer::UNTITLED_DOCUMENT
                                                 : std::string_view(card.title));
        if (card.version)
            item.version = "version " + std::to_string(*card.version);
        item.notes = card.notes;
        if (card.content && !TextRules::trimmed(*card.content).empty()) {
            item.markdown = card.is_code
                                ? ConversationRenderer::fenced_code(*card.content, card.language)
                                : ConversationRenderer::_preprocess_latex(*card.content);
        }
        out.push_back(std::move(item));
    }

    // Both may be null and neither is owned; they must outlive this object.
    ImageLinker* m_images;
    MediaLinker* m_media;
    std::vector<NoteItem> m_items;
};

} // namespace

// The result is never empty: a notice stands in both for a conversation without messages and for
// one whose messages all came to nothing.
std::vector<NoteItem> MarkdownNote::items_of(RecordView conversation, ImageLinker* images,
                                             MediaLinker* media)
{
    const MessageList messages = ConversationProcessor::get_messages(conversation);
    if (messages.empty())
        return {notice(NO_MESSAGES)};

    NoteItems items(images, media);
    for (const PageItem& item : PageItemGrouper::group(conversation, messages))
        items.add(item);
    if (items.result().empty())
        return {notice(NO_READABLE_MESSAGES)};
    // result() returns a reference to the member, so without the move the whole list would be
    // copied.
    return std::move(items.result());
}

// Double quotes keep a title such as "yes" or "a: b" a plain string for YAML, and are the only
// YAML style that takes backslash escapes. The text a"b becomes "a\"b".
std::string MarkdownNote::yaml_quoted(std::string_view utf8)
{
    std::string out = "\"";
    const QString text = TextRules::to_qstring(utf8);
    // Read as whole code points, so that a character outside the BMP is handled once and not as
    // two surrogates.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case U'"':
            out += "\\\"";
            continue;
        case U'\\':
            out += "\\\\";
            continue;
        case U'\n':
            out += "\\n";
            continue;
        case U'\r':
            out += "\\r";
            continue;
        case U'\t':
            out += "\\t";
            continue;
        // Needs its own case ahead of the range test below, which also covers 0x85 and would write
        // it as \x85.
        case 0x85:
            out += "\\N";
            continue;
        case 0x2028:
            out += "\\L";
            continue;
        case 0x2029:
            out += "\\P";
            continue;
        default:
            break;
        }
        // YAML's printable characters stay; C0 and C1 controls, DEL, the
        // byte-order mark and the two noncharacters of the BMP's end do not.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += QString::asprintf("\\x%02X", static_cast<unsigned>(c)).toStdString();
        } else if (c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) {
            out += QString::asprintf("\\u%04X", static_cast<unsigned>(c)).toStdString();
        } else {
            append_utf8(out, QString::fromUcs4(&c, 1));
        }
    }
    out += '"';
    return out;
}

// Takes a number of seconds since the epoch or an ISO 8601 string; a value of another kind, or one
// that cannot be read, gives an empty string. On a machine set to UTC, 1700000000.9 becomes
// "2023-11-14T22:13:20+00:00". A number is shown in local time, while a string that names an
// offset keeps it.
QString MarkdownNote::iso_time(RecordView value)
{
    if (!TextRules::is_filled(value))
        return {};
    double seconds = 0;
    switch (value.kind()) {
    case boost::json::kind::int64:
        seconds = static_cast<double>(*value.if_int64());
        break;
    case boost::json::kind::uint64:
        seconds = static_cast<double>(*value.if_uint64());
        break;
    case boost::json::kind::double_:
        seconds = *value.if_double();
        break;
    case boost::json::kind::string: {
        // Read as the titles read it: "Z" stands for an offset of zero.
        const QString written = TextRules::to_qstring(value.as_string());
        // The replacement works on a copy, because the text as written is needed for the second
        // attempt.
        QDateTime time =
            QDateTime::fromString(QString(written).replace(u'Z', u"+00:00"_s), Qt::ISODateWithMs);
        if (!time.isValid())
            time = QDateTime::fromString(written, Qt::ISODateWithMs);
        return iso_text(time);
    }
    default:
        return {};
    }
    // Whole seconds, as the page shows them.
    seconds = std::floor(seconds);
    // The bound keeps the cast to qint64 defined, as a double outside its range, an infinity or a
    // NaN would not be. Times that pass but lie beyond the year 9999 are turned away by
    // iso_text().
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15)
        return {};
    return iso_text(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)));
}

// The title is written every time; the other lines appear only when there is a value for them. The
// two times need no quotes, as iso_text() gives nothing but digits and fixed punctuation, whereas
// the title, id and model come from the record and go through yaml_quoted().
std::string MarkdownNote::front_matter(RecordView conversation)
{
    std::string out = "---\ntitle: ";
    const QByteArray title = ConversationProcessor::title_text(conversation).toUtf8();
    out += yaml_quoted(std::string_view(title.constData(), static_cast<std::size_t>(title.size())));
    out += '\n';
    // A missing creation time falls back to `inserted_at`; the update time has no such fallback.
    const QString created =
        iso_time(first_filled(conversation.find("create_time"), conversation.find("inserted_at")));
    if (!created.isEmpty())
        append_utf8(out, u"created: "_s + created + u'\n');
    const QString updated = iso_time(conversation.find("update_time"));
    if (!updated.isEmpty())
        append_utf8(out, u"updated: "_s + updated + u'\n');
    std::string_view id = conversation.find("id").as_string();
    if (id.empty())
        id = conversation.find("conversation_id").as_string();
    if (!id.empty())
        out += "id: " + yaml_quoted(id) + '\n';
    const std::string_view model =
        model_of(conversation, ConversationProcessor::get_messages(conversation));
    if (!model.empty())
        out += "model: " + yaml_quoted(model) + '\n';
    out += "---\n";
    return out;
}

std::string MarkdownNote::item_text(const NoteItem& item)
{
    return item_text(item, Writing{});
}

// Each block it writes ends with a blank line, so that the texts can be joined without running
// into one another. Only messages and errors leave the switch by `break` and go on to the images,
// recordings and attachments below; the other kinds return from their case.
std::string MarkdownNote::item_text(const NoteItem& item, Writing writing)
{
    const bool in_fold = writing.in_fold;
    std::string out;
    if (!item.branch.empty())
        out += '*' + NoteMarkdown::inline_text(TextRules::to_qstring(item.branch)) + "*\n\n";
    // Inside a fold a header is a strong line, so that the note's headings
    // stay the page's own items.
    const auto header = [&](const QString& text) {
        if (in_fold)
            out += "**" + NoteMarkdown::inline_text(text) + "**\n\n";
        else
            out += "## " + NoteMarkdown::inline_text(text) + "\n\n";
    };
    // Writes nothing for empty Markdown, so a message that holds only images gets no stray blank
    // lines.
    const auto markdown = [&] {
        if (item.markdown.empty())
            return;
        std::string text = writing.literal ? NoteMarkdown::literal(item.markdown)
                                           : NoteMarkdown::of_message(item.markdown);
        // A code block's closing fence ends its line already.
        while (text.ends_with('\n'))
            text.pop_back();
        out += text + "\n\n";
    };
    switch (item.kind) {
    case NoteItem::Kind::NOTICE:
        // A notice is fixed text of the program and not Markdown, so it is written literally
        // whatever `writing` says.
        out += NoteMarkdown::literal(item.markdown);
        out += "\n\n";
        return out;
    case NoteItem::Kind::MESSAGE:
    case NoteItem::Kind::ERROR:
        header(item.heading);
        markdown();
        break;
    case NoteItem::Kind::TEXT:
        markdown();
        return out;
    case NoteItem::Kind::CANVAS:
        header(u"Canvas: "_s + item.heading);
        if (!item.version.empty())
            out += '*' + NoteMarkdown::inline_text(TextRules::to_qstring(item.version)) + "*\n\n";
        for (const std::string& note : item.notes)
            out += '*' + NoteMarkdown::inline_text(TextRules::to_qstring(note)) + "*\n\n";
        markdown();
        return out;
    case NoteItem::Kind::FOLD:
        // NoteItems passes on a fold without entries only when it has a recap. With nothing to
        // open, it becomes a line of emphasis instead of a details element.
        if (item.entries.empty()) {
            out += '*' + NoteMarkdown::inline_text(item.heading) + "*\n\n";
            return out;
        }
        // The only raw HTML of a note. The tags stand in HTML blocks of their
        // own, ended by blank lines, so that what the fold holds is read as
        // Markdown; each entry's text leaves no block open (NoteMarkdown), so
        // none can take the closing tag.
        out += "<details>\n<summary>" + NoteMarkdown::html_text(item.heading) + "</summary>\n\n";
        // `literal` is handed down, so that rewriting a fold as literal text reaches everything
        // nested in it. Entries are always written as inside a fold, which turns their headers
        // into strong lines.
        for (const NoteItem& entry : item.entries)
            out += item_text(entry, Writing{true, writing.literal});
        out += "</details>\n\n";
        return out;
    }
    for (const std::string& image : item.images)
        out += "![](" + NoteMarkdown::destination(image) + ")\n\n";
    for (const std::string& recording : item.recordings)
        out += "[Recording](" + NoteMarkdown::destination(recording) + ")\n\n";
    for (const NoteAttachment& attachment : item.attachments) {
        const std::string name = NoteMarkdown::inline_text(TextRules::to_qstring(attachment.name));
        // An attachment whose file was not found has no address and keeps its name as plain text;
        // the details follow in either case.
        out += attachment.address.empty()
                   ? name
                   : '[' + name + "](" + NoteMarkdown::destination(attachment.address) + ')';
        out +=
            " (" + NoteMarkdown::inline_text(TextRules::to_qstring(attachment.details)) + ")\n\n";
    }
    return out;
}

std::string MarkdownNote::document(RecordView conversation, const std::vector<NoteItem>& items)
{
    // The leading line end becomes the blank line between the front matter's closing "---" and the
    // title.
    std::string head = "\n# ";
    head += NoteMarkdown::inline_text(ConversationProcessor::title_text(conversation));
    head += "\n\n";
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const NoteItem& item : items)
        texts.push_back(item_text(item));

    // Each message is safe on its own, but a note is one document, where a
    // link reference defined in one message is seen by all and the first
    // definition of a label wins: a reference that the page resolves to a
    // safe address, or shows as text, could take another message's unsafe
    // one. The items that define such an address are written as literal
    // text; after a few rounds, every item.
    std::vector<bool> literal(items.size(), false);
    constexpr int MAX_ROUNDS = 3;
    std::string body;
    // Each pass joins the texts afresh, since rewriting an item changes its length and shifts all
    // later offsets. A pass that does not break turns at least one more item literal. Passes 0 and
    // 1 may single out items, pass 2 rewrites all that remain, and pass 3 at the latest finds
    // every flag set and stops.
    for (int round = 0;; ++round) {
        body = head;
        std::vector<std::size_t> starts;
        starts.reserve(items.size());
        for (const std::string& text : texts) {
            starts.push_back(body.size());
            body += text;
        }
        // Every definition holds "]:"; most notes have none to read for.
        if (body.find("]:") == std::string::npos)
            break;
        const std::vector<std::size_t> unsafe = NoteMarkdown::unsafe_destinations(body);
        if (unsafe.empty() || std::all_of(literal.begin(), literal.end(), std::identity()))
            break;
        // An address that lies in no item's text, or in an item written as
        // literal text already, cannot be blamed on one item: then, as after
        // the last round, every item is written as literal text.
        bool all = round + 1 >= MAX_ROUNDS;
        std::vector<bool> owners(items.size(), false);
        for (const std::size_t at : unsafe) {
            if (at == NoteMarkdown::ELSEWHERE || at < head.size()) {
                all = true;
                break;
            }
            // The owner is the last item that starts at or before the offset. With starts 20, 50
            // and 90, offset 60 has its upper bound at index 2, so item 1 owns it; offset 50 also
            // gives item 1. Offsets inside the head were caught above, so the subtraction cannot
            // go below zero.
            const auto owner = static_cast<std::size_t>(
                std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
            all = all || literal[owner];
            owners[owner] = true;
        }
        // Items that are literal already are skipped, as writing them again would give the same
        // text.
        for (std::size_t i = 0; i < items.size(); ++i) {
            if ((all || owners[i]) && !literal[i]) {
                literal[i] = true;
                texts[i] = item_text(items[i], Writing{false, true});
            }
        }
    }
    // Added only now, so that the offsets compared with `starts` count from the beginning of the
    // body and the YAML is not searched for link definitions.
    std::string out = front_matter(conversation);
    out += body;
    // One line end at the end, not a blank line.
    while (out.ends_with("\n\n"))
        out.pop_back();
    return out;
}
