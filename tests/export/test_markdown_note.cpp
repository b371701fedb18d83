// One conversation as a note: its front matter, and its items, which must be
// the page's items: the same headers, folds and cards, the same Markdown that
// the page's converter gets, the same images, recordings and attachments.

#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <ctime>
#include <ExportFiles.h>
#include <ExportGenerator.h>
#include <ExportReader.h>
#include <ImageLinker.h>
#include <MarkdownConverter.h>
#include <MarkdownNote.h>
#include <MarkdownOutline.h>
#include <MediaLinker.h>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <RecordFixtures.h>
#include <ReferenceData.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each file the export holds an address of the copy's form.
class CopyAddresses final : public ImageLinker, public MediaLinker
{
public:
    // The export is opened once here, and the lookups below share it. One object serves as both
    // linkers, so images, recordings and attachments are answered from the same export.
    explicit CopyAddresses(const QString& export_path) : m_files(export_path) {}

    std::string image_address(std::string_view file_id) override
    {
        return m_files.find(ExportFiles::Kind::IMAGE, file_id)
                   ? "images/" + std::string(file_id) + ".png"
                   : std::string();
    }
    std::string audio_address(std::string_view file_id) override
    {
        return m_files.find(ExportFiles::Kind::AUDIO, file_id)
                   ? "audio/" + std::string(file_id) + ".wav"
                   : std::string();
    }
    // The file name is ignored, so the page and the note get the same address whatever name either
    // passes. Without an address the page shows the attachment as a plain span instead of a link.
    std::string attachment_address(std::string_view file_id, std::string_view) override
    {
        return m_files.find(ExportFiles::Kind::ATTACHMENT, file_id)
                   ? "attachments/" + std::string(file_id) + "-file"
                   : std::string();
    }

private:
    ExportFiles m_files;
};

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Item texts are UTF-8 in std::string, while the page is a QString; this overload converts before
// escaping.
QString escaped(const std::string& utf8)
{
    return escaped(QString::fromStdString(utf8));
}

// Reads a page in the order it was written, as a note's items must match it:
// each item's HTML is found after the one before it.
class PageReading final
{
public:
    // Both arguments are kept as references and must outlive the reading.
    PageReading(const QString& page, const MarkdownConverter& md) : m_page(page), m_md(md) {}

    // Whether `html` follows what was found last; it is passed over.
    bool next(const QString& html)
    {
        // Whatever lies between the last find and this one is skipped without complaint. The
        // search thus proves order, not completeness, which is why counts_match() has to follow.
        const qsizetype at = m_page.indexOf(html, m_at);
        if (at < 0) {
            // The position is left alone on failure, so the logged offset is where the search
            // began.
            qWarning("not found after offset %lld: %s", static_cast<long long>(m_at),
                     qPrintable(html.left(300)));
            return false;
        }
        m_at = at + html.size();
        return true;
    }

    // Whether one of `forms` follows; the first found is passed over.
    bool next_of(const QStringList& forms)
    {
        qsizetype first = -1;
        qsizetype size = 0;
        for (const QString& form : forms) {
            const qsizetype at = m_page.indexOf(form, m_at);
            // The nearest form wins, not the first in the list: with finds at 90 and 60, the one
            // at 60 is taken. Taking the one at 90 would jump over an item in between.
            if (at >= 0 && (first < 0 || at < first)) {
                first = at;
                size = form.size();
            }
        }
        // No form was found, so this call fails as well and logs the first form as the one
        // missing. The list must not be empty.
        if (first < 0)
            return next(forms.front());
        m_at = first + size;
        return true;
    }

    QString html_of(const std::string& markdown) const
    {
        return QString::fromStdString(m_md.convert(markdown));
    }

    // Finds the item and what it holds; counts what it shows.
    bool item(const NoteItem& item)
    {
        // A branch label stands before its item on the page, so it has to be passed over before
        // the item itself is looked for.
        if (!item.branch.empty()) {
            ++m_counts[u"branch-version"_s];
            if (!next(u"<div class=\"branch-version\">"_s + escaped(item.branch) + u"</div>"_s))
                return false;
        }
        switch (item.kind) {
        case NoteItem::Kind::MESSAGE: {
            ++m_counts[u"message-content"_s];
            // The heading is the sender, a space and the time: "ChatGPT 5 May" splits into
            // "ChatGPT" and "5 May". A sender's name with a space in it would be split wrongly.
            const QString sender = item.heading.section(u' ', 0, 0);
            const QString time = item.heading.section(u' ', 1);
            const QString header = u"<span class=\"sender\">"_s + sender +
                                   u"</span> <span class=\"timestamp\">"_s + time +
                                   u"</span></div><div class=\"message-content\">"_s;
            // A message may hold nothing but images, recordings or attachments; its content
            // division is then expected to be empty.
            const QString content = item.markdown.empty() ? QString() : html_of(item.markdown);
            // A program's output stands in a division of its own.
            if (!next_of(
                    {header + content + u"</div>"_s,
                     header + u"<div class=\"execution-output\">"_s + content + u"</div></div>"_s}))
                return false;
            // Images, then recordings, then attachments: each search starts behind the last find,
            // so this order must be the page's order.
            for (const std::string& image : item.images) {
                // The key is a mere label. counts_match() compares it with the attributes that
                // follow an image's address, not with the bare tag.
                ++m_counts[u"<img "_s];
                if (!next(u"<img src=\""_s + QString::fromStdString(image) + u'"'))
                    return false;
            }
            for (const std::string& recording : item.recordings) {
                ++m_counts[u"<audio "_s];
                if (!next(u"<audio controls preload=\"metadata\" src=\""_s +
                          QString::fromStdString(recording) + u'"'))
                    return false;
            }
            for (const NoteAttachment& attachment : item.attachments) {
                ++m_counts[u"class=\"attachment\""_s];
                const QString open = attachment.address.empty()
                                         ? u"<span class=\"attachment\">"_s
                                         : u"<a class=\"attachment\" href=\""_s +
                                               QString::fromStdString(attachment.address) +
                                               u"\">"_s;
                if (!next(open + u"<span class=\"attachment-name\">"_s + escaped(attachment.name) +
                          u"</span> <span class=\"attachment-details\">"_s +
                          escaped(attachment.details) + u"</span>"_s))
                    return false;
            }
            return true;
        }
        // An error note uses the same content class as a message, so it is added to the same
        // count. The first word of its heading is "Error", which the page writes itself, so the
        // time alone is taken from the heading.
        case NoteItem::Kind::ERROR:
            ++m_counts[u"message-content"_s];
            return next(u"<div class=\"error-header\">Error <span class=\"timestamp\">"_s +
                        item.heading.section(u' ', 1) +
                        u"</span></div><div class=\"message-content\">"_s + html_of(item.markdown) +
                        u"</div>"_s);
        // Bare text has no element of its own to count, so its place in the order is all that is
        // checked.
        case NoteItem::Kind::TEXT:
            return next(html_of(item.markdown));
        case NoteItem::Kind::CANVAS:
            ++m_counts[u"class=\"canvas-card\""_s];
            if (!next(u"<span class=\"canvas-label\">Canvas</span> "_s + escaped(item.heading)))
                return false;
            // A card without a version has no version element, so none is looked for; the same
            // goes for a card without content below.
            if (!item.version.empty() &&
                !next(u" <span class=\"canvas-version\">"_s + escaped(item.version)))
                return false;
            for (const std::string& note : item.notes) {
                if (!next(u"<div class=\"canvas-note\">"_s + escaped(note) + u"</div>"_s))
                    return false;
            }
            return item.markdown.empty() ||
                   next(u"<div class=\"canvas-content\">"_s + html_of(item.markdown) + u"</div>"_s);
        case NoteItem::Kind::FOLD: {
            // The summary as the reader sees it, the time's element taken off.
            static const QRegularExpression summary(
                u"(?:<summary>|<div class=\"reasoning-line\">)(.*?)(?:</summary>|</div>)"_s);
            // The next summary after the current position is taken, whatever it says. A fold the
            // note left out is thereby caught by the comparison of texts rather than skipped. A
            // fold appears either as a details element or as a single reasoning line, and both
            // forms are accepted.
            const QRegularExpressionMatch found = summary.match(m_page, m_at);
            if (!found.hasMatch())
                return false;
            QString text = found.captured(1);
            text.remove(QRegularExpression(u"<[^>]*>"_s));
            // The captured text still holds its HTML entities, so the heading is escaped before
            // the two are compared. Runs of white space are reduced on both sides, because taking
            // tags off can leave gaps.
            if (text.simplified() != escaped(item.heading).simplified()) {
                qWarning("fold %s, not %s", qPrintable(text), qPrintable(item.heading));
                return false;
            }
            // The position moves just past the summary, not past the whole fold, so the entries
            // inside can be found next.
            m_at = found.capturedEnd();
            ++m_counts[u"fold"_s];
            // Entries are read by the same method, so folds within folds are followed to any
            // depth, and one failing entry fails the whole item.
            for (const NoteItem& entry : item.entries) {
                if (!this->item(entry))
                    return false;
            }
            return true;
        }
        // A notice replaces the whole page and is compared by the test itself; meeting one among a
        // page's items is a failure.
        case NoteItem::Kind::NOTICE:
            break;
        }
        return false;
    }

    // What the page shows as often as the items say: nothing the note left out.
    bool counts_match() const
    {
        const auto count = [&](const QString& text) { return m_page.count(text); };
        // A kind that no item raised reads as zero, so the page must not show it at all.
        const auto expected = [&](const QString& key) { return m_counts.value(key); };
        const bool match =
            count(u"class=\"message-content\""_s) == expected(u"message-content"_s) &&
            count(u"<details"_s) + count(u"class=\"reasoning-line\""_s) == expected(u"fold"_s) &&
            count(u"class=\"canvas-card\""_s) == expected(u"class=\"canvas-card\""_s) &&
            count(u"class=\"branch-version\""_s) == expected(u"branch-version"_s) &&
            count(u"\" alt=\"Image\" loading=\"lazy\""_s) == expected(u"<img "_s) &&
            count(u"<audio "_s) == expected(u"<audio "_s) &&
            count(u"class=\"attachment\""_s) == expected(u"class=\"attachment\""_s);
        if (!match)
            qWarning("the page shows more than the note holds");
        return match;
    }

private:
    const QString& m_page;
    const MarkdownConverter& m_md;
    // Offset just past the last find; it moves forward alone.
    qsizetype m_at = 0;
    // How often each thing should appear on the page, raised by item() while reading and compared
    // in counts_match().
    QHash<QString, qsizetype> m_counts;
};

// Every item, and the entries of folds after their fold, in order.
void flatten(const std::vector<NoteItem>& items, std::vector<const NoteItem*>& out)
{
    for (const NoteItem& item : items) {
        out.push_back(&item);
        flatten(item.entries, out);
    }
}

// The texts of sections [from, to), the headings of all but the first
// included when `first_heading` is false, one line end between them.
std::string flat_text(const markdown_outline::Outline& outline, std::size_t from, std::size_t to,
                      bool first_heading)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        const markdown_outline::Section& section = outline.sections.at(i);
        // A null pointer marks a heading that is left out, and empty parts are dropped as well, so
        // neither adds a stray line end. A section with heading "H" and text "t" gives "H" and "t"
        // on two lines; without a heading it gives "t" alone.
        for (const std::string* part :
             {(i > from || first_heading) ? &section.heading : nullptr, &section.text}) {
            if (part == nullptr || part->empty())
                continue;
            if (!text.empty())
                text += '\n';
            text += *part;
        }
    }
    return text;
}

// The record of a JSON text, in a document of its own.
ConversationRecord parse(const QByteArray& json)
{
    return record_fixtures::record(json);
}

// A conversation of `messages` in a chain, each a message record.
QByteArray chain(const QJsonArray& messages)
{
    QJsonObject mapping{{u"root"_s, QJsonObject{{u"children"_s, QJsonArray{u"m0"_s}}}}};
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QJsonObject message = messages.at(i).toObject();
        // Times run one second apart in the order of the chain, replacing any time the message
        // had.
        message[u"create_time"_s] = 1700000000 + i;
        QJsonObject node{{u"message"_s, message},
                         {u"parent"_s, i == 0 ? u"root"_s : u"m%1"_s.arg(i - 1)}};
        // The last node gets no children, which ends the chain.
        if (i + 1 < messages.size())
            node[u"children"_s] = QJsonArray{u"m%1"_s.arg(i + 1)};
        mapping[u"m%1"_s.arg(i)] = node;
    }
    return QJsonDocument(QJsonObject{{u"title"_s, u"Hostile"_s},
                                     {u"create_time"_s, 1700000000},
                                     {u"mapping"_s, mapping}})
        .toJson(QJsonDocument::Compact);
}

// The smallest record that reads as a spoken message: a role and one text part.
QJsonObject said(const QString& role, const QString& text)
{
    return {{u"author"_s, QJsonObject{{u"role"_s, role}}},
            {u"content"_s,
             QJsonObject{{u"content_type"_s, u"text"_s}, {u"parts"_s, QJsonArray{text}}}}};
}

// A call to the code tool and the tool's reply, which fold together.
QJsonArray tool_round(const QString& reply)
{
    return {
        QJsonObject{{u"author"_s, QJsonObject{{u"role"_s, u"assistant"_s}}},
                    {u"recipient"_s, u"python"_s},
                    {u"content"_s, QJsonObject{{u"content_type"_s, u"code"_s},
                                               {u"language"_s, u"python"_s},
                                               {u"text"_s, u"print(1)"_s}}}},
        QJsonObject{{u"author"_s, QJsonObject{{u"role"_s, u"tool"_s}, {u"name"_s, u"python"_s}}},
                    {u"content"_s, QJsonObject{{u"content_type"_s, u"text"_s},
                                               {u"parts"_s, QJsonArray{reply}}}}}};
}

// Two records, the thoughts and the recap that closes them. A caller that wants reasoning still
// open takes the first record alone.
QJsonArray reasoning(const QString& summary, const QString& content, const QString& recap)
{
    return {QJsonObject{
                {u"author"_s, QJsonObject{{u"role"_s, u"assistant"_s}}},
                {u"content"_s,
                 QJsonObject{{u"content_type"_s, u"thoughts"_s},
                             {u"thoughts"_s, QJsonArray{QJsonObject{{u"summary"_s, summary},
                                                                    {u"content"_s, content}}}}}}},
            QJsonObject{{u"author"_s, QJsonObject{{u"role"_s, u"assistant"_s}}},
                        {u"content"_s, QJsonObject{{u"content_type"_s, u"reasoning_recap"_s},
                                                   {u"content"_s, recap}}}}};
}

// Takes one level of nesting away. The helpers return arrays of one or two messages, and appending
// those arrays whole would put arrays where chain() expects message objects.
QJsonArray joined(std::initializer_list<QJsonArray> parts)
{
    QJsonArray all;
    for (const QJsonArray& part : parts) {
        for (const QJsonValue& value : part)
            all.append(value);
    }
    return all;
}

} // namespace

class TestMarkdownNote final : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this before it creates the application object, so the time zone is settled
    // before any time is formatted. Without it, the expected "+00:00" for times without an offset
    // would hold only on machines set to UTC.
    static void initMain()
    {
        qputenv("TZ", "UTC");
        // Makes the C library read TZ again after the change.
        tzset();
    }

private slots:
    void initTestCase();

    void items_are_the_page_s_items_data();
    void items_are_the_page_s_items();
    void document_reads_as_its_items_data();
    void document_reads_as_its_items();
    void text_stays_text_in_a_note_data();
    void text_stays_text_in_a_note();
    void front_matter_data();
    void front_matter();
    void yaml_quoted_data();
    void yaml_quoted();
    void iso_time_data();
    void iso_time();

private:
    // Holds the generated export for as long as the tests run and deletes it with the test object.
    QTemporaryDir m_dir;
    // The generated export comes first, and items_are_the_page_s_items() relies on that place. The
    // list is filled before any data function runs.
    QStringList m_exports;
};

void TestMarkdownNote::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString generated = m_dir.filePath(u"generated.zip"_s);
    // The options ask for each kind of content the note has to carry, because the first export is
    // later required to show every kind of item but the notice. Dropping one here can make that
    // check fail.
    QVERIFY(ExportGenerator::write(generated, {u"--conversations"_s, u"40"_s, u"--seed"_s, u"9"_s,
                                               u"--citations"_s, u"--image-files"_s,
                                               u"--thinking"_s, u"--tools"_s, u"--canvas"_s,
                                               u"--voice"_s, u"--attachments"_s}));
    m_exports << generated;
    // These exports are optional: without them the tests run on the generated one and leave a
    // warning in the log.
    const QString folder = reference_data::path(u"real-exports"_s);
    if (!folder.isEmpty()) {
        for (const QString& name : QDir(folder).entryList({u"*.json"_s}, QDir::Files))
            m_exports << QDir(folder).filePath(name);
    } else {
        qWarning("%s", reference_data::MISSING);
    }
}

// One row for each export, named after its file, so a failure says which export it came from. The
// document test uses the same rows.
void TestMarkdownNote::items_are_the_page_s_items_data()
{
    QTest::addColumn<QString>("export_file");
    for (const QString& file : std::as_const(m_exports))
        QTest::newRow(qPrintable(QFileInfo(file).fileName())) << file;
}

void TestMarkdownNote::items_are_the_page_s_items()
{
    QFETCH(QString, export_file);
    const ExportReadResult loaded = ExportReader::read_file(export_file);
    QVERIFY(loaded.error.isEmpty());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    CopyAddresses files(export_file);
    QHash<NoteItem::Kind, qsizetype> kinds;
    for (const ConversationRecord& record : loaded.conversations) {
        // The page and the items are made from the same record and the same addresses, so a
        // difference between them comes from the rendering and not from the input.
        const QString page = renderer.render_conversation(record.value(), {}, &files, &files);
        const std::vector<NoteItem> items = MarkdownNote::items_of(record.value(), &files, &files);
        // A conversation that cannot be shown as a page gives a bare heading instead of a body.
        // The note must then hold exactly one notice with the same words.
        if (!page.startsWith(u"<body>"_s)) {
            QCOMPARE(items.size(), std::size_t(1));
            QCOMPARE(items.front().kind, NoteItem::Kind::NOTICE);
            QCOMPARE(u"<h3>"_s + QString::fromStdString(items.front().markdown) + u"</h3>"_s, page);
            continue;
        }
        // A new reading for each conversation, since the position and the counts must start from
        // zero.
        PageReading reading(page, md);
        for (const NoteItem& item : items)
            QVERIFY2(reading.item(item),
                     qPrintable(ConversationProcessor::title_text(record.value())));
        QVERIFY(reading.counts_match());
        std::vector<const NoteItem*> flat;
        flatten(items, flat);
        // Entries inside folds are counted too, as some kinds may appear nowhere else.
        for (const NoteItem* item : flat)
            ++kinds[item->kind];
    }
    // Other exports hold whatever their conversations held, so the demand for every kind is made
    // of the generated one alone. It keeps the checks above from passing merely because a kind
    // never came up.
    if (export_file == m_exports.first()) {
        // The generator's conversations show every kind of item.
        for (const NoteItem::Kind kind :
             {NoteItem::Kind::MESSAGE, NoteItem::Kind::ERROR, NoteItem::Kind::FOLD,
              NoteItem::Kind::TEXT, NoteItem::Kind::CANVAS})
            QVERIFY2(kinds.value(kind) > 0, qPrintable(QString::number(int(kind))));
    }
}

void TestMarkdownNote::document_reads_as_its_items_data()
{
    items_are_the_page_s_items_data();
}

// What a notes app reads: the front matter, which it takes off, the title as
// the first heading, then a heading for each message, error note and canvas
// card, and every text of the items as the page reads it, in order: no text
// takes what follows it. Folds are the only raw HTML, each a <details> block
// with its summary, opened and closed where the items say.
void TestMarkdownNote::document_reads_as_its_items()
{
    QFETCH(QString, export_file);
    const ExportReadResult loaded = ExportReader::read_file(export_file);
    QVERIFY(loaded.error.isEmpty());
    CopyAddresses files(export_file);
    // The summary may hold no angle bracket at all, so markup that reached it unescaped fails the
    // match.
    static const QRegularExpression fold_open(u"^<details><summary>[^<>]*</summary>$"_s);
    for (const ConversationRecord& record : loaded.conversations) {
        const std::vector<NoteItem> items = MarkdownNote::items_of(record.value(), &files, &files);
        const std::string note = MarkdownNote::document(record.value(), items);
        QVERIFY(note.starts_with(MarkdownNote::front_matter(record.value())));
        // Exactly one line end closes the note.
        QVERIFY(note.ends_with('\n') && !note.ends_with("\n\n"));
        // The front matter is cut off by its length, which works because the note was just shown
        // to begin with it. Left in, its dashes would be read as Markdown.
        const markdown_outline::Outline read = markdown_outline::read(
            std::string_view(note).substr(MarkdownNote::front_matter(record.value()).size()),
            markdown_outline::NOTE_FLAGS);
        QVERIFY(read.parsed);
        // Section 0 is what stands before the first heading, so the title is section 1 and the
        // messages begin at section 2.
        QVERIFY(read.sections.size() >= 2);
        QCOMPARE(read.sections.at(1).level, 1);
        QCOMPARE(QString::fromStdString(read.sections.at(1).heading).simplified(),
                 ConversationProcessor::title_text(record.value()).simplified());
        // A note made of a notice has the title and the notice's text and nothing more, so the
        // checks on folds and items do not apply.
        if (items.front().kind == NoteItem::Kind::NOTICE) {
            QCOMPARE(read.sections.size(), std::size_t(2));
            QCOMPARE(read.sections.at(1).text, items.front().markdown);
            continue;
        }

        std::vector<const NoteItem*> flat;
        flatten(items, flat);
        QStringList headings;
        qsizetype folds = 0;
        // Only the outer items are asked for headings; what lies inside a fold gets none at level
        // 2 that this test demands. Text items and folds have no heading either.
        for (const NoteItem& item : items) {
            if (item.kind == NoteItem::Kind::MESSAGE || item.kind == NoteItem::Kind::ERROR)
                headings << item.heading;
            else if (item.kind == NoteItem::Kind::CANVAS)
                headings << u"Canvas: "_s + item.heading;
        }
        // A fold without entries has nothing to open, so it is not expected as a details block,
        // though it still counts as a fold on the page.
        for (const NoteItem* item : flat)
            folds += item->kind == NoteItem::Kind::FOLD && !item->entries.empty() ? 1 : 0;
        QStringList read_headings;
        for (std::size_t i = 2; i < read.sections.size(); ++i) {
            if (read.sections.at(i).level == 2)
                read_headings << QString::fromStdString(read.sections.at(i).heading);
        }
        // A message's own level-2 headings stand among the items'.
        qsizetype found = 0;
        // Walks both lists at once and moves on only at a match. For expected A, B and read A, X,
        // B the count goes 1, 1, 2, so extra headings are passed over while a missing or misplaced
        // one leaves the count short.
        for (const QString& heading : std::as_const(read_headings))
            found += found < headings.size() && heading == headings.at(found) ? 1 : 0;
        QCOMPARE(found, headings.size());

        qsizetype opened = 0;
        qsizetype closed = 0;
        // Each piece of raw HTML must be either a whole opening with its summary or a closing tag;
        // anything else came from a message's text.
        for (const std::string& html : read.html) {
            const QString text = QString::fromStdString(html);
            if (fold_open.match(text).hasMatch())
                ++opened;
            else if (text == u"</details>"_s)
                ++closed;
            else
                QFAIL(qPrintable(u"raw HTML that no fold wrote: "_s + text));
        }
        QCOMPARE(opened, folds);
        QCOMPARE(closed, folds);
        // Two pieces for each fold, its opening and its closing.
        QCOMPARE(read.raw_html, 2 * int(folds));

        // All texts from the title on, each section followed by a line end, so that an item may
        // stretch over several sections when its text has headings of its own.
        std::string whole;
        for (std::size_t i = 1; i < read.sections.size(); ++i)
            whole += flat_text(read, i, i + 1, true) + '\n';
        std::size_t at = 0;
        for (const NoteItem* item : flat) {
            if (item->markdown.empty() || item->kind == NoteItem::Kind::NOTICE)
                continue;
            // The item's Markdown is read the way the page reads it, while the note was read with
            // the flags of a notes app. Equal text means that the note's form keeps the meaning
            // under the other reading.
            const markdown_outline::Outline page =
                markdown_outline::read(item->markdown, markdown_outline::PAGE_FLAGS);
            const std::string text = flat_text(page, 0, page.sections.size(), true);
            const std::size_t found_at = whole.find(text, at);
            QVERIFY2(found_at != std::string::npos, text.c_str());
            // The next search starts behind this text, so order is checked and two items with the
            // same words need two places in the note.
            at = found_at + text.size();
        }
        for (const std::string& destination : read.destinations)
            QVERIFY2(destination.find("javascript:") == std::string::npos, destination.c_str());
    }
}

void TestMarkdownNote::text_stays_text_in_a_note_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("folds");
    // Each row opens with a prompt and ends with this answer, which the test looks for as the
    // note's last section.
    const QJsonObject prompt = said(u"user"_s, u"Go on."_s);
    const QJsonObject answer = said(u"assistant"_s, u"After the fold."_s);

    // A typed closing tag would end the fold early if it got through as HTML.
    QTest::newRow("a fold's closing tag and a script, typed")
        << chain(joined({{prompt},
                         tool_round(u"</details>\n\n<script>alert(1)</script> <summary>x"_s),
                         {answer}}))
        << 1;
    // An open fence runs on to the end of its container, so it could swallow the fold's closing
    // tag and the answer after it.
    QTest::newRow("a code fence left open inside a fold")
        << chain(joined({{prompt}, tool_round(u"```\nopen code\n\n</details>"_s), {answer}})) << 1;
    // List items and quotes can take in the lines that follow them, the fold's closing tag among
    // them.
    QTest::newRow("a list and a quote left open inside a fold")
        << chain(joined({{prompt}, tool_round(u"- item\n\n  > quoted\n  </details>"_s), {answer}}))
        << 1;
    // The same scheme three ways: plain, in mixed case, and with its first letter as a character
    // reference, which Markdown resolves before the address is used.
    QTest::newRow("unsafe links inside a fold")
        << chain(joined({{prompt},
                         tool_round(u"[click](javascript:alert(1)) ![x](JaVaScRiPt:y) "
                                    u"[z](&#106;avascript:z)"_s),
                         {answer}}))
        << 1;
    // Each of these opens an HTML block that ends at its own closing mark and not at a blank line.
    // With no such mark, the rest of the note would belong to it.
    QTest::newRow("comments and declarations inside a fold")
        << chain(
               joined({{prompt}, tool_round(u"<!-- open\n\n<?php x ?>\n<![CDATA[ y"_s), {answer}}))
        << 1;
    QTest::newRow("markup in the summaries and the thoughts of reasoning")
        << chain(joined({{prompt},
                         reasoning(u"<b>bold</b> & </summary>"_s, u"</details> <img src=x>"_s,
                                   u"Thought <for> 5s\n\n</details>"_s),
                         {answer}}))
        << 1;
    // The first reasoning record has no recap, so the tool round falls inside the reasoning that
    // is still open. This gives an outer fold and one within it.
    QTest::newRow("a tool fold inside reasoning")
        << chain(joined({{prompt},
                         {reasoning(u"First"_s, u"one"_s, QString()).first()},
                         tool_round(u"</details>"_s),
                         reasoning(u"Then"_s, u"two"_s, u"Done"_s),
                         {answer}}))
        << 2;
    // On the page each message is converted by itself, but a note is one document, where a link
    // definition holds throughout and the first of two with the same label wins. The assistant's
    // [y] would then take the user's address instead of its own.
    QTest::newRow("a reference defined unsafely in an earlier message")
        << chain({said(u"user"_s, u"See.\n\n[y]: javascript:alert(1)"_s),
                  said(u"assistant"_s, u"A [link][y] and [y].\n\n[y]: https://example.org"_s),
                  answer})
        << 0;
}

// Whatever a message holds, a notes app reads the note's own structure: the
// folds' tags are the only raw HTML, every fold closes where it should, no
// link can run script, and the answer after the folds keeps its heading.
void TestMarkdownNote::text_stays_text_in_a_note()
{
    QFETCH(QByteArray, json);
    QFETCH(int, folds);
    const ConversationRecord record = parse(json);
    const RecordView conversation = record.value();
    // No linker is given, as these conversations hold no files.
    const std::vector<NoteItem> items = MarkdownNote::items_of(conversation, nullptr);
    const std::string note = MarkdownNote::document(conversation, items);
    const markdown_outline::Outline read = markdown_outline::read(
        std::string_view(note).substr(MarkdownNote::front_matter(conversation).size()),
        markdown_outline::NOTE_FLAGS);
    QVERIFY(read.parsed);

    static const QRegularExpression fold_open(u"^<details><summary>[^<>]*</summary>$"_s);
    int opened = 0;
    int closed = 0;
    for (const std::string& html : read.html) {
        const QString text = QString::fromStdString(html);
        if (fold_open.match(text).hasMatch())
            ++opened;
        else if (text == u"</details>"_s)
            ++closed;
        else
            QFAIL(qPrintable(u"raw HTML that no fold wrote: "_s + text + u"\n"_s +
                             QString::fromStdString(note)));
    }
    // Too few openings mean that a fold was swallowed by the text before it; too few closings mean
    // that text inside a fold took its end.
    QCOMPARE(opened, folds);
    QCOMPARE(closed, folds);
    QCOMPARE(read.raw_html, 2 * folds);
    // Nested folds close inside out: never more closed than opened so far.
    qsizetype depth = 0;
    // The loop above let through nothing but openings and closings, so whatever is not a closing
    // tag opens a fold. Two nested folds give depths 1, 2, 1, 0; a closing that comes too soon
    // gives -1.
    for (const std::string& html : read.html) {
        depth += html == "</details>" ? -1 : 1;
        QVERIFY(depth >= 0);
    }
    // Measured by the converter's own rule, so the note allows no link that the page would refuse.
    for (const std::string& destination : read.destinations)
        QVERIFY2(MarkdownConverter::is_safe_destination(destination), destination.c_str());

    // Had anything before it stayed open, the answer would have lost its heading or gained extra
    // text. Both are therefore compared, not just searched for.
    const markdown_outline::Section& last = read.sections.back();
    QCOMPARE(last.level, 2);
    QVERIFY2(last.heading.starts_with("ChatGPT "), note.c_str());
    QCOMPARE(last.text, std::string("After the fold."));
}

void TestMarkdownNote::front_matter_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("front_matter");

    // The answer's own model wins over the conversation's default, and a model named in a user's
    // message is ignored. The fraction of the creation time is dropped, and 3600 seconds more make
    // the update one hour later, 23:13:20.
    QTest::newRow("everything")
        << R"({"title": "Trip \"planning\"", "create_time": 1700000000.75,
               "update_time": 1700003600, "id": "abc-123", "default_model_slug": "auto",
               "mapping": {"r": {"children": ["a"]},
                 "a": {"message": {"author": {"role": "assistant"}, "text": "x",
                                   "metadata": {"model_slug": "gpt-4o"}}, "children": ["b"]},
                 "b": {"message": {"author": {"role": "user"}, "text": "y",
                                   "metadata": {"model_slug": "not an answer"}}}}})"_ba
        << "---\ntitle: \"Trip \\\"planning\\\"\"\ncreated: 2023-11-14T22:13:20+00:00\n"
           "updated: 2023-11-14T23:13:20+00:00\nid: \"abc-123\"\nmodel: \"gpt-4o\"\n---\n"_ba;
    // Missing times leave out their lines altogether, and conversation_id serves when there is no
    // id.
    QTest::newRow("model of the conversation when no answer names one")
        << R"({"title": "T", "conversation_id": "c-1", "default_model_slug": "gpt-5",
               "mapping": {"r": {"children": ["a"]},
                 "a": {"message": {"author": {"role": "assistant"}, "text": "x"}}}})"_ba
        << "---\ntitle: \"T\"\nid: \"c-1\"\nmodel: \"gpt-5\"\n---\n"_ba;
    // A creation time of 0 counts as none, so inserted_at takes its place. The offset +02:00 is
    // kept as written instead of being turned into UTC, and the fraction is cut off.
    QTest::newRow("times as text, the time from inserted_at")
        << R"({"title": "T", "create_time": 0, "inserted_at": "2024-03-05T14:07:09.123456+02:00",
               "update_time": "2024-03-06T01:02:03Z"})"_ba
        << "---\ntitle: \"T\"\ncreated: 2024-03-05T14:07:09+02:00\n"
           "updated: 2024-03-06T01:02:03+00:00\n---\n"_ba;
    // The title is taken from the user's first message. Its line break has to be escaped, or it
    // would split the title over two lines of the front matter.
    QTest::newRow("untitled, no time, no id") << R"({"mapping": {"r": {"children": ["u"]},
               "u": {"message": {"author": {"role": "user"}, "text": "Hello\nthere"}}}})"_ba
                                              << "---\ntitle: \"Hello\\nthere\"\n---\n"_ba;
    // Members of the wrong type are treated as absent: the title falls back to a fixed text and
    // the other lines are left out.
    QTest::newRow("members that are no text or no time")
        << R"({"title": 7, "create_time": "yesterday", "update_time": true, "id": 12,
               "default_model_slug": null})"_ba
        << "---\ntitle: \"Untitled Conversation\"\n---\n"_ba;
}

void TestMarkdownNote::front_matter()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, front_matter);
    // The whole block is compared byte for byte, so the order of the lines and the closing dashes
    // are part of what is checked.
    QCOMPARE(QByteArray::fromStdString(MarkdownNote::front_matter(parse(json).value())),
             front_matter);
}

void TestMarkdownNote::yaml_quoted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("yaml");

    QTest::newRow("plain") << u"Trip planning"_s << "\"Trip planning\""_ba;
    // Inside double quotes none of these marks has a meaning in YAML, so they need no escape.
    QTest::newRow("what YAML would read as more than text")
        << u"- a: b # c, [d] {e} &f *g !h |i >j 'k' %l @m `n"_s
        << "\"- a: b # c, [d] {e} &f *g !h |i >j 'k' %l @m `n\""_ba;
    // Some YAML readers take a bare yes for a truth value; the quotes keep it text.
    QTest::newRow("words YAML would read as other values") << u"yes"_s << "\"yes\""_ba;
    QTest::newRow("quote and backslash") << u"a \"b\" \\c"_s << "\"a \\\"b\\\" \\\\c\""_ba;
    QTest::newRow("line breaks and tab") << u"a\nb\r\nc\td"_s << "\"a\\nb\\r\\nc\\td\""_ba;
    // Control characters are written as \x with two hexadecimal digits in capitals.
    QTest::newRow("controls and DEL") << u"\u0001\u001F\u007F"_s << "\"\\x01\\x1F\\x7F\""_ba;
    // U+0085 has a short escape of its own in YAML, \N, while its neighbours use the \x form.
    QTest::newRow("C1 controls, next line") << u"\u0080\u0085\u009F"_s << "\"\\x80\\N\\x9F\""_ba;
    // YAML has the short escapes \L and \P for these two. Left raw, some readers would take them
    // for line breaks.
    QTest::newRow("line and paragraph separators") << u"a\u2028b\u2029c"_s << "\"a\\Lb\\Pc\""_ba;
    QTest::newRow("byte-order mark and noncharacters")
        << u"\uFEFFa\uFFFE\uFFFF"_s << "\"\\uFEFFa\\uFFFE\\uFFFF\""_ba;
    // Printable text stays as it is, and so does the no-break space, which lies just past the last
    // escaped C1 control.
    QTest::newRow("other scripts and emoji stay")
        << u"Ελλάδα 東京 🚀 \u00A0"_s << "\"Ελλάδα 東京 🚀 \u00A0\""_ba;
}

void TestMarkdownNote::yaml_quoted()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, yaml);
    // The view passed on does not own its bytes, so they are kept in a variable of their own for
    // the length of the call.
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(QByteArray::fromStdString(
                 MarkdownNote::yaml_quoted(std::string_view(utf8.constData(), utf8.size()))),
             yaml);
}

void TestMarkdownNote::iso_time_data()
{
    QTest::addColumn<QByteArray>("json"); // the member's value
    QTest::addColumn<QString>("iso");

    QTest::newRow("seconds") << "1700000000"_ba << u"2023-11-14T22:13:20+00:00"_s;
    QTest::newRow("a fraction is not shown")
        << "1700000000.999"_ba << u"2023-11-14T22:13:20+00:00"_s;
    // Exactly one day before the epoch: negative numbers are valid times, and zero alone stands
    // for none.
    QTest::newRow("before the epoch") << "-86400"_ba << u"1969-12-31T00:00:00+00:00"_s;
    QTest::newRow("text with Z") << "\"2024-03-05T14:07:09Z\""_ba << u"2024-03-05T14:07:09+00:00"_s;
    QTest::newRow("text with an offset kept")
        << "\"2024-03-05T14:07:09-05:30\""_ba << u"2024-03-05T14:07:09-05:30"_s;
    // Local time is UTC here because initMain() set it so; the missing seconds become 00.
    QTest::newRow("text without offset: local")
        << "\"2024-03-05 14:07\""_ba << u"2024-03-05T14:07:00+00:00"_s;
    QTest::newRow("a date alone") << "\"2024-03-05\""_ba << u"2024-03-05T00:00:00+00:00"_s;
    QTest::newRow("zero") << "0"_ba << QString();
    // Read as seconds, this lies tens of thousands of years ahead, where a year no longer fits the
    // four digits of the format. It gives no time and is not divided down to seconds.
    QTest::newRow("milliseconds, past the year 9999") << "1700000000000"_ba << QString();
    // Text has to be a date; digits in quotes are not taken as seconds.
    QTest::newRow("a number written as text") << "\"1700000000\""_ba << QString();
    // The day is refused, not carried over into March.
    QTest::newRow("an impossible date") << "\"2023-02-30\""_ba << QString();
    QTest::newRow("null") << "null"_ba << QString();
}

void TestMarkdownNote::iso_time()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, iso);
    const ConversationRecord value = parse(json);
    // An empty result means no time, which is what lets the front matter leave out the line.
    QCOMPARE(MarkdownNote::iso_time(value.value()), iso);
}

QTEST_GUILESS_MAIN(TestMarkdownNote)
#include "test_markdown_note.moc"
