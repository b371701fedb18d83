/*
 * Tests how ExportFiles finds, reads and copies the recordings, attachments and images of an
 * export by file ID, and how AudioFormat tells a recording by its first bytes. Apart from the
 * format table, each test writes an export into a temporary directory and opens it by path. The
 * helper place lays out the same files as an archive, a folder or an account archive, so one table
 * of rows can cover all three. Cases an ordinary archive cannot show come from a changed byte, a
 * sparse file, or headers that declare a false size.
 */
#include "AudioFormat.h"
#include "ExportFiles.h"
#include "ExportFixtures.h"
#include "HandMadeZip.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The first bytes are what makes a recording; the rest tells the files apart.
const QByteArray WAV = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + "wav";
// The length is given because the header holds zero bytes, and a QByteArray made from the pointer
// alone would end at the first of them.
const QByteArray MP3_ID3 = QByteArray("ID3\x04\0\0\0\0\0\0", 10) + "mp3 with a tag";
const QByteArray MP3_FRAME = QByteArray("\xFF\xFB\x90\x64", 4) + "mp3 frame";
const QByteArray OGG = QByteArray("OggS\0\x02", 6) + "ogg";
const QByteArray WEBM =
    QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 16) + "x";
// The first eleven bytes are the same as in WEBM, so a check of the leading bytes alone would take
// this for a recording; the name that follows tells the two apart.
const QByteArray MATROSKA =
    QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska", 20) + "x";
// The literal is split after \x20 because a hex escape takes in every hex digit that follows, and
// the "f" of "ftyp" is one.
const QByteArray M4A = QByteArray("\0\0\0\x20"
                                  "ftypM4A \0\0\0\0",
                                  16) +
                       "m4a";
// Shares 0xFF and the upper half of the second byte with MP3_FRAME, so the first twelve bits
// cannot tell the two apart.
const QByteArray ADTS = QByteArray("\xFF\xF1\x50\x80", 4) + "aac";
const QByteArray PNG = QByteArray("\x89PNG\r\n\x1A\n", 8) + "png";
const QByteArray PDF = "%PDF-1.7\nA resume, two pages.";

using Files = QList<fixtures::Member>;
using Kind = ExportFiles::Kind;

// The places an export's files can lie. Rows repeated over all three show that a lookup gives the
// same answer wherever the files are.
enum class Layout
{
    ARCHIVE,
    FOLDER,
    // The conversations in a part, the files in a files archive beside it.
    ACCOUNT_ARCHIVE,
};

// An export holding `files` beside its conversations: members of an archive,
// or files in the folder of a bare conversations.json. Gives its path.
QString place(Layout layout, const Files& files, const QTemporaryDir& dir)
{
    const QByteArray conversations = fixtures::array({fixtures::conversation("t")});
    if (layout == Layout::ACCOUNT_ARCHIVE) {
        const QByteArray part = fixtures::zip_archive({{"conversations.json", conversations}});
        const QString path = dir.filePath(u"chatgpt_archive_7f3e.zip"_s);
        // Both nested archives are stored, not deflated, as the false after their bytes says. The
        // files go only into the second, so a lookup that stopped at the part would miss them.
        const QByteArray archive = fixtures::zip_archive(
            {{"report.html", "<p>report</p>"},
             {"User Online Activity/Conversations_7f3e-chatgpt-0001.zip", part, false},
             {"User Online Activity/Files_7f3e-files-0001.zip", fixtures::zip_archive(files),
              false}});
        // An empty path stands for a failed write in every layout; callers check for it before
        // they open the export.
        return fixtures::write_file(path, archive) ? path : QString();
    }
    if (layout == Layout::ARCHIVE) {
        Files members{{"conversations.json", conversations}};
        members += files;
        const QString path = dir.filePath(u"export.zip"_s);
        return fixtures::write_file(path, fixtures::zip_archive(members)) ? path : QString();
    }
    const QString root = dir.filePath(u"export"_s);
    QDir().mkpath(root);
    for (const fixtures::Member& file : files) {
        const QString path = root + u'/' + QString::fromUtf8(file.name);
        // A name such as "audio/file_00aa11-5e0c.wav" needs its folder first, since writing a file
        // does not create one.
        QDir().mkpath(QFileInfo(path).path());
        if (!fixtures::write_file(path, file.bytes))
            return {};
    }
    // The path given is that of the JSON file, not of the folder; tests that add more files get
    // the folder back with QFileInfo(path).path().
    const QString path = root + u"/conversations.json"_s;
    return fixtures::write_file(path, conversations) ? path : QString();
}

// Borrows the bytes without copying, so the array must outlive the view.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Takes what is written and keeps only its count, for copies too long to hold.
class CountingDevice final : public QIODevice
{
public:
    // Opens itself, as QIODevice refuses writes to a device that is not open.
    CountingDevice() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    // There is nothing to read back; -1 is how a QIODevice reports that.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        written += size;
        // Reporting the full size as taken tells the writer that no bytes are left over to send
        // again.
        return size;
    }
};

// A file of `size` bytes that begins with `head`, written sparse.
bool write_long_file(const QString& path, const QByteArray& head, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // The head goes first and resize then extends the file, so the start passes a check of the
    // format and the rest reads as zeros. A size below the head's length would cut the head
    // instead.
    return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.resize(size);
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and _data added, so the two
// must be renamed together.
class TestExportFiles final : public QObject
{
    Q_OBJECT

private slots:
    void audio_formats_data();
    void audio_formats();
    void finds_files_data();
    void finds_files();
    void only_file_ids_name_files();
    void links_cannot_lead_out_of_the_folder();
    void size_caps_data();
    void size_caps();
    void copies_an_attachment_whole();
    void damaged_member_is_not_copied();
    void searches_every_source_in_order_data();
    void searches_every_source_in_order();
    void original_names_data();
    void original_names();
    void a_name_map_past_its_cap_is_not_read();
    void an_implausible_member_is_not_found_data();
    void an_implausible_member_is_not_found();
    void nested_archives_past_the_memory_allowed_are_not_opened();
};

void TestExportFiles::audio_formats_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("media_type"); // empty: not a recording
    QTest::newRow("WAV") << WAV << "audio/wav"_ba;
    QTest::newRow("MP3 with an ID3 tag") << MP3_ID3 << "audio/mpeg"_ba;
    QTest::newRow("MP3 frame") << MP3_FRAME << "audio/mpeg"_ba;
    QTest::newRow("Ogg") << OGG << "audio/ogg"_ba;
    QTest::newRow("WebM") << WEBM << "audio/webm"_ba;
    QTest::newRow("M4A") << M4A << "audio/mp4"_ba;
    QTest::newRow("Matroska that is not WebM") << MATROSKA << QByteArray();
    QTest::newRow("AAC in ADTS frames") << ADTS << QByteArray();
    // Starts with RIFF just as WAV does; the type in bytes 8 to 11 is what differs, so the check
    // has to reach that far.
    QTest::newRow("RIFF that is not WAVE")
        << QByteArray("RIFF\x24\0\0\0AVI LIST", 16) << QByteArray();
    QTest::newRow("PNG") << PNG << QByteArray();
    QTest::newRow("text") << "just some words"_ba << QByteArray();
    // No bytes at all must give no format, without a read past the end.
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestExportFiles::audio_formats()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, media_type);
    const std::optional<AudioFormat> format = AudioFormat::recognise(view(bytes));
    // An empty media type in the row means that no format may be recognised, so both sides must
    // agree before the format is used.
    QCOMPARE(format.has_value(), !media_type.isEmpty());
    // The type is copied with its size, so nothing depends on a zero byte after it.
    if (format)
        QCOMPARE(QByteArray(format->media_type.data(), format->media_type.size()), media_type);
}

void TestExportFiles::finds_files_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<Files>("files");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("file_id");
    QTest::addColumn<QByteArray>("bytes"); // empty: nothing found
    QTest::addColumn<QByteArray>("name");  // the name after the ID

    // A row without its layout: the loop below adds each row once per layout, 13 rows and 3
    // layouts making 39 tests.
    struct Row
    {
        const char* name;
        Files files;
        Kind kind;
        QByteArray file_id;
        QByteArray bytes;
        QByteArray name_after_id;
    };
    // The name after the ID drops the hyphen: file_00aa11-5e0c.wav gives "5e0c.wav", while
    // file_00aa11.ogg has only an extension left and gives an empty name. An ID must match whole,
    // so file-5t5Zf7Krms does not find file-5t5Zf7Krms9. A recording must also have the bytes of
    // one, so with an image and a WebM under the same ID the WebM is taken; an attachment may have
    // any bytes. One folder down is searched, two are not.
    const QList<Row> rows{
        {"recording in an audio folder",
         {{"audio/file_00aa11-5e0c.wav", WAV}},
         Kind::AUDIO,
         "file_00aa11",
         WAV,
         "5e0c.wav"},
        {"recording at the root", {{"file_00aa11.ogg", OGG}}, Kind::AUDIO, "file_00aa11", OGG, {}},
        {"recording two folders down",
         {{"c0ffee/audio/file_00aa11-5e0c.wav", WAV}},
         Kind::AUDIO,
         "file_00aa11",
         {},
         {}},
        {"image bytes are no recording",
         {{"audio/file_00aa11-5e0c.wav", PNG}},
         Kind::AUDIO,
         "file_00aa11",
         {},
         {}},
        {"the recording beside an image of the same ID",
         {{"file_00aa11-a.png", PNG}, {"file_00aa11-b.webm", WEBM}},
         Kind::AUDIO,
         "file_00aa11",
         WEBM,
         "b.webm"},
        {"missing recording",
         {{"audio/file_00bb22-5e0c.wav", WAV}},
         Kind::AUDIO,
         "file_00aa11",
         {},
         {}},
        {"attachment by its name",
         {{"file-5t5Zf7Krms-Resume-Tyrone.pdf", PDF}},
         Kind::ATTACHMENT,
         "file-5t5Zf7Krms",
         PDF,
         "Resume-Tyrone.pdf"},
        {"attachment of any bytes",
         {{"file-5t5Zf7Krms-notes.txt", "plain notes"}},
         Kind::ATTACHMENT,
         "file-5t5Zf7Krms",
         "plain notes",
         "notes.txt"},
        {"attachment that is an image",
         {{"user-x/file-5t5Zf7Krms-photo.png", PNG}},
         Kind::ATTACHMENT,
         "file-5t5Zf7Krms",
         PNG,
         "photo.png"},
        {"another ID that begins with this one",
         {{"file-5t5Zf7Krms9-Resume.pdf", PDF}},
         Kind::ATTACHMENT,
         "file-5t5Zf7Krms",
         {},
         {}},
        {"missing attachment", {}, Kind::ATTACHMENT, "file-5t5Zf7Krms", {}, {}},
        {"an image named as in 2026 exports",
         {{"file-0HDUx3NbWa.dat", PNG}},
         Kind::IMAGE,
         "file-0HDUx3NbWa",
         PNG,
         {}},
        {"a recording named as in 2026 exports",
         {{"file_00000000c0de.dat", OGG}},
         Kind::AUDIO,
         "file_00000000c0de",
         OGG,
         {}},
    };
    for (const auto& [layout, name] :
         {std::pair{Layout::ARCHIVE, "archive"}, std::pair{Layout::FOLDER, "folder"},
          std::pair{Layout::ACCOUNT_ARCHIVE, "account archive"}}) {
        for (const Row& row : rows) {
            // The layout leads the row's name, since Qt Test tells rows apart by name and each
            // appears three times.
            QTest::addRow("%s: %s", name, row.name)
                << layout << row.files << row.kind << row.file_id << row.bytes << row.name_after_id;
        }
    }
}

void TestExportFiles::finds_files()
{
    QFETCH(Layout, layout);
    QFETCH(Files, files);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, file_id);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    const QString path = place(layout, files, dir);
    QVERIFY(!path.isEmpty());

    ExportFiles export_files(path);
    // The three calls share one object and one ID and must agree: a file that is found can be read
    // and copied, and one that is not gives nothing from any of them.
    const std::optional<ExportFiles::Found> found = export_files.find(kind, view(file_id));
    const std::optional<ExportFiles::Content> read = export_files.read(kind, view(file_id));
    QBuffer copy;
    copy.open(QIODevice::WriteOnly);
    const bool copied = export_files.copy(kind, view(file_id), copy);
    if (bytes.isEmpty()) {
        QVERIFY(!found);
        QVERIFY(!read);
        QVERIFY(!copied);
        // A refused copy must leave the output untouched, not merely return false.
        QVERIFY(copy.data().isEmpty());
        return;
    }
    QVERIFY(found);
    QCOMPARE(QByteArray::fromStdString(found->name_after_id), name);
    QVERIFY(read);
    QCOMPARE(read->bytes, bytes);
    // The format settled from the first bytes in find has to be the one that read gives with the
    // whole file.
    QCOMPARE(read->format, found->format);
    QVERIFY(copied);
    QCOMPARE(copy.data(), bytes);
}

void TestExportFiles::only_file_ids_name_files()
{
    QTemporaryDir dir;
    const QString path = place(
        Layout::FOLDER, {{"audio/file_00aa11.wav", WAV}, {"file-Abc123-Resume.pdf", PDF}}, dir);
    QVERIFY(!path.isEmpty());
    ExportFiles files(path);
    // Both files are shown to be reachable by their proper IDs first, so the refusals below are
    // due to the form of the ID and not to a missing file.
    QVERIFY(files.find(Kind::AUDIO, "file_00aa11"));
    QVERIFY(files.find(Kind::ATTACHMENT, "file-Abc123"));
    // Several of these would reach a real file if joined to a path or matched as the start of a
    // name: "audio/file_00aa11" is such a path without its extension, and "file-Abc123-Resume.pdf"
    // is a full file name. The rest are empty, cut short, or have a character added.
    for (const std::string_view id :
         {"", "file_", "../file_00aa11", "audio/file_00aa11", "audio%2Ffile_00aa11",
          "file_00aa11.wav", "/file-Abc123", "file-Abc123-Resume.pdf", "..", "file-Abc123 "}) {
        for (const Kind kind : {Kind::AUDIO, Kind::ATTACHMENT}) {
            // The ID goes through std::string because a string_view does not promise the zero byte
            // that c_str() gives.
            QVERIFY2(!files.find(kind, id), std::string(id).c_str());
            QVERIFY(!files.read(kind, id));
            QBuffer copy;
            copy.open(QIODevice::WriteOnly);
            QVERIFY(!files.copy(kind, id, copy));
        }
    }
}

void TestExportFiles::links_cannot_lead_out_of_the_folder()
{
    QTemporaryDir dir;
    // The name real.wav holds no file ID, so this recording can be found only through the link
    // made to it below.
    const QString path = place(Layout::FOLDER, {{"kept/real.wav", WAV}}, dir);
    QVERIFY(!path.isEmpty());
    const QString root = QFileInfo(path).path();
    const QString outside = dir.filePath(u"outside"_s);
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(fixtures::write_file(outside + u"/secret.pdf"_s, PDF));
    QVERIFY(fixtures::write_file(outside + u"/file_00cc33-x.wav"_s, WAV));

    // The link's own name is a proper attachment name inside the folder; only its target lies
    // outside.
    QVERIFY(QFile::link(outside + u"/secret.pdf"_s, root + u"/file-Outside1-secret.pdf"_s));
    // Here the folder is the link and the file in it is ordinary, so checking just the file for
    // being a link would miss this way out.
    QVERIFY(QFile::link(outside, root + u"/audio"_s));
    QVERIFY(QFile::link(root + u"/kept/real.wav"_s, root + u"/file_00dd44-inside.wav"_s));

    ExportFiles files(path);
    QVERIFY(!files.find(Kind::ATTACHMENT, "file-Outside1"));
    QVERIFY(!files.find(Kind::AUDIO, "file_00cc33"));
    QBuffer copy;
    copy.open(QIODevice::WriteOnly);
    QVERIFY(!files.copy(Kind::ATTACHMENT, "file-Outside1", copy));
    QVERIFY(copy.data().isEmpty());
    // Links are not refused as such. This one ends inside the export's folder, so its target is
    // read like any other file.
    QVERIFY(files.find(Kind::AUDIO, "file_00dd44"));
    QCOMPARE(files.read(Kind::AUDIO, "file_00dd44")->bytes, WAV);
}

void TestExportFiles::size_caps_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("found");
    // The cap itself is still allowed; the first size refused is one byte more. Each kind has its
    // own cap, so each gets both rows.
    QTest::newRow("recording at the cap")
        << Kind::AUDIO << WAV << ExportFiles::MAX_AUDIO_BYTES << true;
    QTest::newRow("recording one byte over")
        << Kind::AUDIO << WAV << ExportFiles::MAX_AUDIO_BYTES + 1 << false;
    QTest::newRow("attachment at the cap")
        << Kind::ATTACHMENT << PDF << ExportFiles::MAX_ATTACHMENT_BYTES << true;
    QTest::newRow("attachment one byte over")
        << Kind::ATTACHMENT << PDF << ExportFiles::MAX_ATTACHMENT_BYTES + 1 << false;
}

void TestExportFiles::size_caps()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(bool, found);
    QTemporaryDir dir;
    const QString path = place(Layout::FOLDER, {}, dir);
    QVERIFY(!path.isEmpty());
    // Written after place, into the same folder, because place takes whole contents in memory and
    // a file at the cap is better left sparse.
    QVERIFY(write_long_file(QFileInfo(path).path() + u"/file_00aa11-long.bin"_s, head, size));

    ExportFiles files(path);
    QCOMPARE(files.find(kind, "file_00aa11").has_value(), found);
    // Copied a piece at a time, never held whole.
    CountingDevice copy;
    QCOMPARE(files.copy(kind, "file_00aa11", copy), found);
    // The count is compared only for a copy that succeeded, where a file cut short would show as a
    // smaller number.
    if (found)
        QCOMPARE(copy.written, size);
}

void TestExportFiles::copies_an_attachment_whole()
{
    // Longer than one piece of the copy, so the pieces must join up.
    QByteArray pdf = PDF;
    // Counting numbers fill the file up to at least 307200 bytes, so no two stretches of it are
    // alike and a piece lost, repeated or out of place changes the comparison. A run of one letter
    // would hide a swap.
    for (int i = 0; pdf.size() < 300 * 1024; ++i)
        pdf += QByteArray::number(i) + ' ';
    // A member of an archive and a loose file are both tried, since either can be longer than one
    // piece.
    for (const Layout layout : {Layout::ARCHIVE, Layout::FOLDER}) {
        QTemporaryDir dir;
        const QString path = place(layout, {{"file-Abc123-Resume.pdf", pdf}}, dir);
        QVERIFY(!path.isEmpty());
        ExportFiles files(path);
        QBuffer copy;
        copy.open(QIODevice::WriteOnly);
        QVERIFY(files.copy(Kind::ATTACHMENT, "file-Abc123", copy));
        QCOMPARE(copy.data(), pdf);
    }
}

void TestExportFiles::damaged_member_is_not_copied()
{
    const QByteArray recording = WAV + QByteArray(100 * 1024, 'x');
    // The recording is stored, so its bytes appear unchanged in the archive and can be found there
    // and altered.
    QByteArray archive = fixtures::zip_archive(
        {{"conversations.json", "[]"}, {"audio/file_00aa11-a.wav", recording, false}});
    const qsizetype at = archive.indexOf(recording);
    QVERIFY(at > 0);
    // The recording has 19 + 102400 bytes and the change falls at 92160, inside its data and clear
    // of every header.
    archive[at + 90 * 1024] = 'y'; // past the first bytes, which still look right
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.zip"_s);
    QVERIFY(fixtures::write_file(path, archive));

    ExportFiles files(path);
    // find still succeeds, as the first bytes are sound. The damage comes out only when the whole
    // member is taken in, so read and copy are the calls that must fail.
    QVERIFY(files.find(Kind::AUDIO, "file_00aa11"));
    QVERIFY(!files.read(Kind::AUDIO, "file_00aa11"));
    CountingDevice copy;
    // What was written is not checked: a copy made in pieces may have passed some on before the
    // damage is known, so a caller has to go by the result and discard the output on false.
    QVERIFY(!files.copy(Kind::AUDIO, "file_00aa11", copy));
}

void TestExportFiles::searches_every_source_in_order_data()
{
    // Each ID is present in the sources its row names, and the text after PNG names the source, so
    // the bytes read show which one answered.
    QTest::addColumn<QByteArray>("file_id");
    QTest::addColumn<QByteArray>("bytes");
    // The root of the account archive, then its part, then its files
    // archive, then the folder of the JSON file opened with it.
    QTest::newRow("at the root of the account archive") << "file-Root1"_ba << PNG + "root";
    QTest::newRow("in the part") << "file-Part1"_ba << PNG + "part";
    QTest::newRow("in the files archive") << "file-Files1"_ba << PNG + "files";
    QTest::newRow("in the folder of the second export") << "file-Folder1"_ba << PNG + "folder";
    QTest::newRow("in all: the root's") << "file-All1"_ba << PNG + "root all";
    QTest::newRow("in the part and the files archive: the part's")
        << "file-Both1"_ba << PNG + "part both";
    QTest::newRow("in the files archive and the folder: the archive's")
        << "file-Two1"_ba << PNG + "files two";
}

void TestExportFiles::searches_every_source_in_order()
{
    QFETCH(QByteArray, file_id);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QByteArray conversations = fixtures::array({fixtures::conversation("t")});
    // file-All1 is in all four sources, file-Both1 in the part and the files archive, and
    // file-Two1 in the files archive and the folder. Each has other bytes in each place, so a
    // wrong order gives a wrong answer and not a lucky match.
    const QByteArray part = fixtures::zip_archive({{"conversations.json", conversations},
                                                   {"file-Part1.png", PNG + "part"},
                                                   {"file-All1.png", PNG + "part all"},
                                                   {"file-Both1.png", PNG + "part both"}});
    const QByteArray files = fixtures::zip_archive({{"file-Files1.dat", PNG + "files"},
                                                    {"file-All1.dat", PNG + "files all"},
                                                    {"file-Two1.dat", PNG + "files two"},
                                                    {"file-Both1.dat", PNG + "files both"}});
    const QString account = dir.filePath(u"account.zip"_s);
    // The files archive comes first in the archive; parts are searched first
    // all the same.
    QVERIFY(fixtures::write_file(
        account, fixtures::zip_archive({{"file-Root1.png", PNG + "root"},
                                        {"file-All1.png", PNG + "root all"},
                                        {"Activity/Files-0001.zip", files, false},
                                        {"Activity/Conversations-0001.zip", part, true}})));
    const Files folder_files{{"file-Folder1.png", PNG + "folder"},
                             {"file-All1.png", PNG + "folder all"},
                             {"file-Two1.png", PNG + "folder two"}};
    const QString json = place(Layout::FOLDER, folder_files, dir);
    QVERIFY(!json.isEmpty());

    // The order of the paths is the order of the search: everything in the account archive comes
    // before the folder of the JSON file. Swapping them would change the answers for file-All1 and
    // file-Two1.
    ExportFiles export_files(QStringList{account, json});
    // With several exports open, the first path given stands for them all.
    QCOMPARE(export_files.export_path(), account);
    const auto read = export_files.read(Kind::IMAGE, view(file_id));
    QVERIFY(read);
    QCOMPARE(read->bytes, bytes);
}

void TestExportFiles::original_names_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QByteArray>("file_id");
    QTest::addColumn<QString>("name"); // empty: none

    const QByteArray map = R"({
        "file-0HDUx3NbWa.dat": "dalle-generations/bdd5c0de-1c2b.webp",
        "file-Shot1.dat": "Screenshot_20250827_125754.jpg",
        "file-Uuid1.dat": "7c9e6679-7425-40de-944b-e07fc1f90ae7",
        "file-Away1.dat": "../../../home/user/.bashrc",
        "file-Back1.dat": "C:\\Users\\me\\Report 2025 (final).pdf",
        "file-Folder1.dat": "dalle-generations/",
        "file-Number1.dat": 42,
        "file-Object1.dat": {"name": "x.png"}
    })";
    struct Row
    {
        const char* name;
        QByteArray file_id;
        QString original;
    };
    // A name is cut to its last component, with either kind of slash as separator, and then
    // tidied. "Report 2025 (final).pdf" becomes "Report_2025_final_.pdf": the space and bracket
    // before "final" together give one underscore. ".bashrc" loses its leading dot.
    // "dalle-generations/" has nothing after its slash, so it gives no name, and neither does a
    // value that is not a string.
    const QList<Row> rows{
        {"the last component of a path", "file-0HDUx3NbWa", u"bdd5c0de-1c2b.webp"_s},
        {"a plain name", "file-Shot1", u"Screenshot_20250827_125754.jpg"_s},
        {"a bare UUID", "file-Uuid1", u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s},
        {"a way out of the folder, and a leading dot", "file-Away1", u"bashrc"_s},
        {"backslashes and spaces", "file-Back1", u"Report_2025_final_.pdf"_s},
        {"a folder's name", "file-Folder1", QString()},
        {"a number", "file-Number1", QString()},
        {"an object", "file-Object1", QString()},
        {"a file the map does not name", "file-Unnamed1", QString()},
    };
    // In the account layout the map lies in the files archive with the files it names, not at the
    // root of the outer archive.
    for (const auto& [layout, where] :
         {std::pair{Layout::ARCHIVE, "archive"}, std::pair{Layout::FOLDER, "folder"},
          std::pair{Layout::ACCOUNT_ARCHIVE, "files archive"}}) {
        for (const Row& row : rows)
            QTest::addRow("%s: %s", where, row.name)
                << layout << map << row.file_id << row.original;
        // A list is valid JSON but maps nothing. It has to give no name, not an error.
        QTest::addRow("%s: a map that is no object", where)
            << layout << R"(["file-Shot1.dat", "x.jpg"])"_ba
            << "file-Shot1"_ba << QString();
        // The closing brace is left out. The entry before the break looks complete, yet it must
        // not be used.
        QTest::addRow("%s: a map that does not parse", where)
            << layout << R"({"file-Shot1.dat": "x.jpg")"_ba
            << "file-Shot1"_ba << QString();
    }
}

void TestExportFiles::original_names()
{
    QFETCH(Layout, layout);
    QFETCH(QByteArray, map);
    QFETCH(QByteArray, file_id);
    QFETCH(QString, name);
    // Every ID in the rows has a file here, so a missing name is due to the map and not to a
    // missing file.
    const QList<QByteArray> stored{"file-0HDUx3NbWa.dat", "file-Shot1.dat",   "file-Uuid1.dat",
                                   "file-Away1.dat",      "file-Back1.dat",   "file-Folder1.dat",
                                   "file-Number1.dat",    "file-Object1.dat", "file-Unnamed1.dat"};
    // The array is built from the pointer alone, so the constant must end in a zero byte, as a
    // string literal does.
    Files files{{QByteArray(ExportFiles::NAME_MAP_FILE.data()), map}};
    for (const QByteArray& file : stored)
        files.append({file, PNG + file});
    QTemporaryDir dir;
    const QString path = place(layout, files, dir);
    QVERIFY(!path.isEmpty());
    ExportFiles export_files(path);
    const std::optional<QString> original = export_files.original_name(Kind::IMAGE, view(file_id));
    // No name and an empty name count as the same here, which is how a row can say "none" with an
    // empty string.
    QCOMPARE(original.value_or(QString()), name);
}

void TestExportFiles::a_name_map_past_its_cap_is_not_read()
{
    // The map's headers claim more than the cap; its bytes are a good map.
    const QByteArray map = R"({"file-Shot1.dat": "Screenshot.jpg"})";
    // The first pass declares the true size and must give the name, which proves the map itself is
    // good; the second differs only in declaring one byte more than the cap. A refusal there can
    // come from the declared size alone.
    for (const qint64 declared : {qint64{map.size()}, ExportFiles::MAX_NAME_MAP_BYTES + 1}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"export.zip"_s);
        QVERIFY(fixtures::write_file(
            path, hand_made::archive(
                      {{"conversations.json", fixtures::array({fixtures::conversation("t")})},
                       {"file-Shot1.dat", PNG},
                       {QByteArray(ExportFiles::NAME_MAP_FILE.data()), map, true,
                        static_cast<quint64>(declared)}})));
        ExportFiles export_files(path);
        const auto original = export_files.original_name(Kind::IMAGE, "file-Shot1");
        QCOMPARE(original.has_value(), declared == map.size());
    }
}

void TestExportFiles::an_implausible_member_is_not_found_data()
{
    // Each kind gets a true size and a false one for the same contents, so the only difference
    // within a pair is what the headers claim.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<quint64>("declared_size"); // 0: the true one
    QTest::addColumn<bool>("found");
    // Far below each kind's cap, yet far more than 200 times the member's data.
    const quint64 implausible = quint64{100} << 20;
    QTest::newRow("attachment, true size") << Kind::ATTACHMENT << PDF << quint64{0} << true;
    QTest::newRow("attachment, implausible") << Kind::ATTACHMENT << PDF << implausible << false;
    QTest::newRow("recording, true size") << Kind::AUDIO << WAV << quint64{0} << true;
    QTest::newRow("recording, implausible") << Kind::AUDIO << WAV << implausible << false;
}

void TestExportFiles::an_implausible_member_is_not_found()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, head);
    QFETCH(quint64, declared_size);
    QFETCH(bool, found);
    // The contents are a little over 20000 bytes before deflating. For 100 MiB at 200 to 1, the
    // member would need at least 524288 bytes of data, far more than it can have.
    const QByteArray contents = head + QByteArray(20000, ' ');
    hand_made::Member member{"file_00aa11-long.bin", contents, true, std::nullopt};
    // Left unset for 0, so the archive declares the true size; passing 0 on would declare an empty
    // member.
    if (declared_size != 0)
        member.declared_size = declared_size;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.zip"_s);
    QVERIFY(fixtures::write_file(
        path, hand_made::archive({{"conversations.json", "[]", true, std::nullopt}, member})));
    ExportFiles files(path);
    QCOMPARE(files.find(kind, "file_00aa11").has_value(), found);
    CountingDevice copy;
    QCOMPARE(files.copy(kind, "file_00aa11", copy), found);
    // The refusal comes before any output: not a single byte may be written for a size that is not
    // believed.
    QCOMPARE(copy.written, found ? contents.size() : 0);
}

void TestExportFiles::nested_archives_past_the_memory_allowed_are_not_opened()
{
    // Files archives of zeros, each a few kilobytes deflated in the account
    // archive and megabytes inflated, below the ratio that would refuse them.
    constexpr int DEFLATED_ARCHIVES = 8;
    // 10 MiB of zeros, which deflate to almost nothing in the account archive but take their full
    // size in memory once inflated.
    const QByteArray zeros(10 << 20, '\0');
    const QByteArray part = fixtures::zip_archive({{"conversations.json", "[]"}});
    Files account{{"Activity/Conversations-0001.zip", part}};
    QList<qint64> inflated_sizes;
    for (int i = 1; i <= DEFLATED_ARCHIVES + 1; ++i) {
        const QByteArray number = QByteArray::number(i);
        const bool stored = i > DEFLATED_ARCHIVES;
        // The last one stored, which is read in place whatever is left.
        Files members{{"file-Zeros" + number + ".png", PNG}};
        // Stored inside its files archive, so that archive is itself a little over 10 MiB and it
        // is the outer layer that shrinks it.
        if (!stored)
            members.append({"zeros.bin", zeros, false, false});
        const QByteArray files = fixtures::zip_archive(members);
        // The size of the nested archive as inflated, which is what counts against the memory
        // allowed, not its size within the account archive.
        inflated_sizes.append(files.size());
        account.append({"Activity/Files-000" + number + ".zip", files, !stored, false});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"account.zip"_s);
    QVERIFY(fixtures::write_file(path, fixtures::zip_archive(account)));

    // The allowance is worked out from the size of the account archive on disk, so it can be asked
    // for only after the file is written.
    const qint64 allowed = ExportFiles::held_bytes_allowed(QFileInfo(path).size());
    // The eight must not all fit, or the test would see no refusal. Should the allowance or the
    // archives' sizes change, this fails first and says why.
    QVERIFY(allowed < inflated_sizes.front() * DEFLATED_ARCHIVES);
    ExportFiles files(path);
    // The part is taken first.
    qint64 held = part.size();
    int opened = 0;
    // This loop keeps its own account of the memory held, so it has to visit the archives in the
    // order they are opened; their numbers and their places in the archive agree on that order.
    for (int i = 1; i <= DEFLATED_ARCHIVES + 1; ++i) {
        const std::string id = "file-Zeros" + std::to_string(i);
        const bool stored = i > DEFLATED_ARCHIVES;
        // Were 35 MiB allowed, three archives of about 10 MiB would bring the total just past 30,
        // and the fourth would need over 40 and be refused. A refused archive adds nothing, so the
        // total stays the same for the next.
        const bool fits = held + inflated_sizes[i - 1] <= allowed;
        if (fits && !stored)
            held += inflated_sizes[i - 1];
        opened += fits && !stored ? 1 : 0;
        // Each archive has an image under an ID of its own, so finding that image shows whether
        // that archive was opened. The stored one must be found even when nothing more fits.
        QVERIFY2(files.find(Kind::IMAGE, id).has_value() == (fits || stored), id.c_str());
    }
    // Some fit and some do not, so both sides were seen.
    QVERIFY(opened > 0);
    // Counts only the deflated archives, since the stored one opens in any case and would prove
    // nothing about the limit.
    QVERIFY(opened < DEFLATED_ARCHIVES);
}

QTEST_APPLESS_MAIN(TestExportFiles)
#include "test_export_files.moc"
