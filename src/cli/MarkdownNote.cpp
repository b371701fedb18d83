/*
 * Turns the JSON of one conversation into a Markdown note. items_of() reduces the messages to
 * NoteItems, asking the ImageLinker for image addresses on the way, and document() joins the front
 * matter, a title heading and the text of those items. Message text has its citations rewritten
 * and its LaTeX preprocessed in items_of(), and is turned into the note's Markdown later, in
 * item_text(). Dates, IDs and model names that are missing or unusable come back empty, and the
 * front matter then leaves out their lines.
 */
#include "MarkdownNote.h"

#include "NoteMarkdown.h"

#include <boost/json/value.hpp>
#include <CitationRewriter.h>
#include <cmath>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <ImageLinker.h>
#include <MessageExtractor.h>
#include <MessageImages.h>
#include <QDateTime>
#include <TextRules.h>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView NO_MESSAGES{"No messages found in this conversation"};
constexpr QLatin1StringView NO_READABLE_MESSAGES{"No readable messages found in this conversation"};

void append_utf8(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// A missing value, a value of another type and an empty string all give an empty view, so callers
// need one test. The view points into the JSON value and is valid only while that lives unchanged.
std::string_view text_of(const boost::json::value* value)
{
    if (value == nullptr || !value->is_string())
        return {};
    return value->get_string();
}

// `b` is returned without a test, so the result may still be null or unfilled; iso_time() tests it
// again.
const boost::json::value* first_filled(const boost::json::value* a, const boost::json::value* b)
{
    return TextRules::is_filled(a) ? a : b;
}

// "+02:00" for two hours east of UTC.
QString offset_text(int seconds)
{
    const QChar sign = seconds < 0 ? u'-' : u'+';
    // The sign is taken separately, so the division works on a positive number: 19800 seconds are
    // 330 minutes, written "+05:30".
    const int minutes = std::abs(seconds) / 60;
    return u"%1%2:%3"_s.arg(sign)
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

QString iso_text(const QDateTime& time)
{
    // The format has four digits for the year, so years outside 1 to 9999 give an empty text, as
    // an invalid time does.
    if (!time.isValid() || time.date().year() < 1 || time.date().year() > 9999)
        return {};
    return time.toString(u"yyyy-MM-dd'T'HH:mm:ss"_s) + offset_text(time.offsetFromUtc());
}

// The model named by the last answer that names one, else the conversation's
// default.
std::string_view model_of(const boost::json::value& conversation, const MessageList& messages)
{
    // Walks from the newest message back, so a conversation that changed models is filed under the
    // one that answered last.
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        if (ConversationProcessor::get_message_sender(**message) != u"assistant"_s)
            continue;
        const std::string_view model =
            text_of(TextRules::member(TextRules::member(*message, "metadata"), "model_slug"));
        if (!model.empty())
            return model;
    }
    return text_of(TextRules::member(&conversation, "default_model_slug"));
}

} // namespace

std::vector<NoteItem> MarkdownNote::items_of(const boost::json::value& conversation,
                                             ImageLinker* images)
{
    const MessageList messages = ConversationProcessor::get_messages(conversation);
    // A notice item stands in for the messages, so the note says why it is bare. data() can serve
    // as a C string because the constant is made from a literal, which ends in a null.
    if (messages.empty())
        return {{NoteItem::Kind::NOTICE, {}, std::string(NO_MESSAGES.data()), {}}};

    std::vector<NoteItem> items;
    // One buffer serves the whole loop. `text` below may point into it, so it must be used up
    // before the next round clears the buffer.
    std::string rewritten;
    for (const boost::json::value* message : messages) {
        if (message == nullptr || !message->is_object())
            continue;
        const std::string_view extracted = MessageExtractor::extract_text(*message);
        rewritten.clear();
        const std::string_view text =
            CitationRewriter::rewrite_into(*message, extracted, rewritten) ? rewritten : extracted;
        NoteItem item;
        if (images != nullptr) {
            for (const std::string_view file_id : MessageImages::file_ids(*message)) {
                std::string address = images->image_address(file_id);
                // An empty address means there is nothing to link, so that image is left out; a
                // message whose images all drop out and that has no text is skipped.
                if (!address.empty())
                    item.images.push_back(std::move(address));
            }
        }
        const bool has_text = !TextRules::trimmed(text).empty();
        if (!has_text && item.images.empty())
            continue;
        if (has_text)
            item.markdown = ConversationRenderer::_preprocess_latex(text);
        // Whatever is not from "user" goes under the ChatGPT heading, whichever other sender it
        // has.
        const bool from_user = ConversationProcessor::get_message_sender(*message) == u"user"_s;
        const QString time = ConversationProcessor::get_message_timestamp(*message);
        item.heading =
            (from_user ? u"You"_s : u"ChatGPT"_s) + (time.isEmpty() ? QString() : u' ' + time);
        items.push_back(std::move(item));
    }
    // Unlike the notice above, this one means that there were messages but each was skipped.
    if (items.empty())
        return {{NoteItem::Kind::NOTICE, {}, std::string(NO_READABLE_MESSAGES.data()), {}}};
    return items;
}

// Gives a double-quoted YAML scalar, the style that allows backslash escapes: say "hi" becomes
// "say \"hi\"". Working on code points rather than UTF-16 units keeps a character outside the BMP
// in one piece. In the switch, `continue` moves on to the next character, while `break` leads to
// the range tests below it.
std::string MarkdownNote::yaml_quoted(std::string_view utf8)
{
    std::string out = "\"";
    const QString text = TextRules::to_qstring(utf8);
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
        // Has to be caught before the range test, which covers 0x7F to 0x9F and would write it as
        // \x85.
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

// Takes epoch seconds in any of the three JSON number kinds, or an ISO date string. An empty
// result means that there is no usable time.
QString MarkdownNote::iso_time(const boost::json::value* value)
{
    if (!TextRules::is_filled(value))
        return {};
    double seconds = 0;
    switch (value->kind()) {
    case boost::json::kind::int64:
        seconds = static_cast<double>(value->get_int64());
        break;
    case boost::json::kind::uint64:
        seconds = static_cast<double>(value->get_uint64());
        break;
    case boost::json::kind::double_:
        seconds = value->get_double();
        break;
    case boost::json::kind::string: {
        // Read as the titles read it: "Z" stands for an offset of zero.
        const QString written = TextRules::to_qstring(value->get_string());
        // Works on a copy, so that the text as written is left for the second try.
        // "2024-05-01T10:00:00Z" is read with "+00:00" in place of the "Z" and comes out with that
        // offset.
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
    // Tested before the cast, since converting a NaN or an out-of-range double to an integer is
    // undefined. The bound also leaves room for milliseconds: 1e15 seconds are 1e18 of them,
    // within 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15)
        return {};
    return iso_text(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)));
}

std::string MarkdownNote::front_matter(const boost::json::value& conversation)
{
    const auto member = [&](std::string_view key) { return TextRules::member(&conversation, key); };
    std::string out = "---\ntitle: ";
    // Held in a named variable because the view passed on the next line points into its bytes.
    const QByteArray title = ConversationProcessor::title_text(conversation).toUtf8();
    out += yaml_quoted(std::string_view(title.constData(), static_cast<std::size_t>(title.size())));
    out += '\n';
    const QString created = iso_time(first_filled(member("create_time"), member("inserted_at")));
    if (!created.isEmpty())
        append_utf8(out, u"created: "_s + created + u'\n');
    const QString updated = iso_time(member("update_time"));
    if (!updated.isEmpty())
        append_utf8(out, u"updated: "_s + updated + u'\n');
    std::string_view id = text_of(member("id"));
    if (id.empty())
        id = text_of(member("conversation_id"));
    // Quoted like the title, since YAML would read a bare ID made of digits as a number.
    if (!id.empty())
        out += "id: " + yaml_quoted(id) + '\n';
    // The message list is a temporary, but it holds pointers, and the view returned points into a
    // JSON string, so it outlasts the list.
    const std::string_view model =
        model_of(conversation, ConversationProcessor::get_messages(conversation));
    if (!model.empty())
        out += "model: " + yaml_quoted(model) + '\n';
    out += "---\n";
    return out;
}

// Each block ends in a blank line, so items can be joined without a separator. A notice has no
// heading; a message with images alone has its heading followed directly by the image links.
std::string MarkdownNote::item_text(const NoteItem& item)
{
    std::string out;
    switch (item.kind) {
    case NoteItem::Kind::NOTICE:
        out += NoteMarkdown::literal(item.markdown);
        out += "\n\n";
        return out;
    case NoteItem::Kind::MESSAGE:
        break;
    }
    out += "## ";
    out += NoteMarkdown::inline_text(item.heading);
    out += "\n\n";
    if (!item.markdown.empty()) {
        out += NoteMarkdown::of_message(item.markdown);
        out += "\n\n";
    }
    // Image addresses are the copies' relative paths, made of file IDs.
    for (const std::string& image : item.images)
        out += "![](" + image + ")\n\n";
    return out;
}

std::string MarkdownNote::document(const boost::json::value& conversation,
                                   const std::vector<NoteItem>& items)
{
    // The front matter has to come first, because YAML front matter is recognised only at the very
    // start of a note.
    std::string out = front_matter(conversation);
    out += "\n# ";
    out += NoteMarkdown::inline_text(ConversationProcessor::title_text(conversation));
    out += "\n\n";
    for (const NoteItem& item : items)
        out += item_text(item);
    // One line end at the end, not a blank line.
    while (out.ends_with("\n\n"))
        out.pop_back();
    return out;
}
