/*
 * Tests how the files beside an export's conversations are recognised, found by their ID, read and
 * copied. Most tests build a small export in a temporary directory with place(), open an
 * ExportFiles on its path and ask for an ID as a recording or as an attachment. Where a file must
 * not be found, reading and copying are mostly asked as well, so that no way in is laxer than
 * another. The fixtures at the top are short heads of real formats, and devices that keep or
 * merely count the bytes take the copies.
 */
#include "AudioFormat.h"
#include "ExportFiles.h"
#include "ExportFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The first bytes are what makes a recording; the rest tells the files apart.
const QByteArray WAV = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + "wav";
// The length is spelled out because the head holds zero bytes, at which a QByteArray made from the
// bare literal would end.
const QByteArray MP3_ID3 = QByteArray("ID3\x04\0\0\0\0\0\0", 10) + "mp3 with a tag";
const QByteArray MP3_FRAME = QByteArray("\xFF\xFB\x90\x64", 4) + "mp3 frame";
const QByteArray OGG = QByteArray("OggS\0\x02", 6) + "ogg";
const QByteArray WEBM =
    QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 16) + "x";
// The same first eleven bytes as WEBM; only the name after them differs, so the two can't be told
// apart by how they begin.
const QByteArray MATROSKA =
    QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x88matroska", 20) + "x";
const QByteArray M4A = QByteArray("\0\0\0\x20"
                                  "ftypM4A \0\0\0\0",
                                  16) +
                       "m4a";
// Shares its first byte with MP3_FRAME and differs in the second, so a check of the first byte
// alone would take it for an MP3.
const QByteArray ADTS = QByteArray("\xFF\xF1\x50\x80", 4) + "aac";
const QByteArray PNG = QByteArray("\x89PNG\r\n\x1A\n", 8) + "png";
const QByteArray PDF = "%PDF-1.7\nA resume, two pages.";

using Files = QList<fixtures::Member>;
using Kind = ExportFiles::Kind;

// The two shapes an export can have. The lookup tests run in both, since the answers must not
// depend on the shape.
enum class Layout
{
    ARCHIVE,
    FOLDER
};

// An export holding `files` beside its conversations: members of an archive,
// or files in the folder of a bare conversations.json. Gives its path.
QString place(Layout layout, const Files& files, const QTemporaryDir& dir)
{
    const QByteArray conversations = fixtures::array({fixtures::conversation("t")});
    if (layout == Layout::ARCHIVE) {
        Files members{{"conversations.json", conversations}};
        members += files;
        const QString path = dir.filePath(u"export.zip"_s);
        // An empty path reports that the export could not be written; callers check for it before
        // they go on.
        return fixtures::write_file(path, fixtures::zip_archive(members)) ? path : QString();
    }
    const QString root = dir.filePath(u"export"_s);
    QDir().mkpath(root);
    for (const fixtures::Member& file : files) {
        const QString path = root + u'/' + QString::fromUtf8(file.name);
        // A file's name may hold folders, as in "audio/file_00aa11-5e0c.wav", and they must exist
        // before the file can be written.
        QDir().mkpath(QFileInfo(path).path());
        if (!fixtures::write_file(path, file.bytes))
            return {};
    }
    const QString path = root + u"/conversations.json"_s;
    return fixtures::write_file(path, conversations) ? path : QString();
}

// The view points into the array and copies nothing, so the array has to outlive it.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Takes what is written and keeps only its count, for copies too long to hold.
class CountingDevice final : public QIODevice
{
public:
    // Opened at once because QIODevice refuses writes to a device that isn't open.
    CountingDevice() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        // Reporting the full size tells the writer that everything was taken, so it goes on to the
        // next piece.
        written += size;
        return size;
    }
};

// A file of `size` bytes that begins with `head`, written sparse.
bool write_long_file(const QString& path, const QByteArray& head, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Growing the file by resize leaves zeros after the head without writing them. The size must
    // not be below the head's, or the head would be cut.
    return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.resize(size);
}

} // namespace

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
    // The same RIFF start as WAV, with another name at byte 8, so the first four bytes must not be
    // enough.
    QTest::newRow("RIFF that is not WAVE")
        << QByteArray("RIFF\x24\0\0\0AVI LIST", 16) << QByteArray();
    QTest::newRow("PNG") << PNG << QByteArray();
    QTest::newRow("text") << "just some words"_ba << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestExportFiles::audio_formats()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, media_type);
    const std::optional<AudioFormat> format = AudioFormat::recognise(view(bytes));
    // An empty media type in the row means that nothing may be recognised, so both sides must
    // agree before the format is looked into.
    QCOMPARE(format.has_value(), !media_type.isEmpty());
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

    // One case before it is paired with a layout. Empty bytes mean that the lookup must find
    // nothing, and the name is then not looked at.
    struct Row
    {
        const char* name;
        Files files;
        Kind kind;
        QByteArray file_id;
        QByteArray bytes;
        QByteArray name_after_id;
    };
    // The name after the ID is what follows the hyphen behind it: "file_00aa11-5e0c.wav" leaves
    // "5e0c.wav", while "file_00aa11.ogg" has no such part and leaves an empty name. A recording
    // is found at the root or one folder down, not two, and its bytes must be those of a
    // recording; an attachment may hold any bytes.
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
    };
    // The 11 cases run once in each layout, which makes 22 rows; the layout goes into the row's
    // name so that a failure tells which one it was.
    for (const auto& [layout, name] :
         {std::pair{Layout::ARCHIVE, "archive"}, std::pair{Layout::FOLDER, "folder"}}) {
        for (const Row& row : rows) {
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
    // The same ID is asked for in three ways on one object, and the three answers must agree.
    const std::optional<ExportFiles::Found> found = export_files.find(kind, view(file_id));
    const std::optional<ExportFiles::Content> read = export_files.read(kind, view(file_id));
    QBuffer copy;
    copy.open(QIODevice::WriteOnly);
    const bool copied = export_files.copy(kind, view(file_id), copy);
    // Empty bytes stand for "not found", so a row can't describe a file that is found and empty. A
    // refused copy must also leave the device untouched.
    if (bytes.isEmpty()) {
        QVERIFY(!found);
        QVERIFY(!read);
        QVERIFY(!copied);
        QVERIFY(copy.data().isEmpty());
        return;
    }
    QVERIFY(found);
    QCOMPARE(QByteArray::fromStdString(found->name_after_id), name);
    QVERIFY(read);
    QCOMPARE(read->bytes, bytes);
    // Reading has to recognise the same format as finding did, or none where that found none.
    QCOMPARE(read->format, found->format);
    QVERIFY(copied);
    QCOMPARE(copy.data(), bytes);
}

void TestExportFiles::only_file_ids_name_files()
{
    QTemporaryDir dir;
    // Both files are found under their proper IDs first, which shows that the refusals below come
    // from the form of the ID and not from an export without files.
    const QString path = place(
        Layout::FOLDER, {{"audio/file_00aa11.wav", WAV}, {"file-Abc123-Resume.pdf", PDF}}, dir);
    QVERIFY(!path.isEmpty());
    ExportFiles files(path);
    QVERIFY(files.find(Kind::AUDIO, "file_00aa11"));
    QVERIFY(files.find(Kind::ATTACHMENT, "file-Abc123"));
    // Empty and bare prefixes, paths, an escaped slash, whole file names and a trailing space.
    // Several would reach one of the two files if the ID were simply joined to a path or matched
    // as the start of a name.
    for (const std::string_view id :
         {"", "file_", "../file_00aa11", "audio/file_00aa11", "audio%2Ffile_00aa11",
          "file_00aa11.wav", "/file-Abc123", "file-Abc123-Resume.pdf", "..", "file-Abc123 "}) {
        for (const Kind kind : {Kind::AUDIO, Kind::ATTACHMENT}) {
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
    const QString path = place(Layout::FOLDER, {{"kept/real.wav", WAV}}, dir);
    QVERIFY(!path.isEmpty());
    const QString root = QFileInfo(path).path();
    const QString outside = dir.filePath(u"outside"_s);
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(fixtures::write_file(outside + u"/secret.pdf"_s, PDF));
    // A proper recording under a proper name, so that only its place outside the folder can be the
    // reason to refuse it.
    QVERIFY(fixtures::write_file(outside + u"/file_00cc33-x.wav"_s, WAV));

    // Three links: to a file outside, to a whole folder outside under the name "audio", where
    // recordings are looked for, and to a file that lies inside the export. The first two must
    // lead nowhere; the third must still work, so refusing every link would fail the test.
    QVERIFY(QFile::link(outside + u"/secret.pdf"_s, root + u"/file-Outside1-secret.pdf"_s));
    QVERIFY(QFile::link(outside, root + u"/audio"_s));
    QVERIFY(QFile::link(root + u"/kept/real.wav"_s, root + u"/file_00dd44-inside.wav"_s));

    ExportFiles files(path);
    QVERIFY(!files.find(Kind::ATTACHMENT, "file-Outside1"));
    QVERIFY(!files.find(Kind::AUDIO, "file_00cc33"));
    QBuffer copy;
    copy.open(QIODevice::WriteOnly);
    QVERIFY(!files.copy(Kind::ATTACHMENT, "file-Outside1", copy));
    QVERIFY(copy.data().isEmpty());
    QVERIFY(files.find(Kind::AUDIO, "file_00dd44"));
    QCOMPARE(files.read(Kind::AUDIO, "file_00dd44")->bytes, WAV);
}

void TestExportFiles::size_caps_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("found");
    // The caps are inclusive: a file of exactly the cap is found and one byte more is not, for
    // each kind with its own cap.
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
    // The recording rows are found in spite of the ending ".bin", because the head decides what
    // the file is. The conversations were placed without other files, so this is the only
    // candidate.
    QVERIFY(write_long_file(QFileInfo(path).path() + u"/file_00aa11-long.bin"_s, head, size));

    ExportFiles files(path);
    QCOMPARE(files.find(kind, "file_00aa11").has_value(), found);
    // Copied a piece at a time, never held whole.
    CountingDevice copy;
    // The copy must accept and refuse the same sizes as the lookup, and an accepted one must
    // arrive with its full length.
    QCOMPARE(files.copy(kind, "file_00aa11", copy), found);
    if (found)
        QCOMPARE(copy.written, size);
}

void TestExportFiles::copies_an_attachment_whole()
{
    // Longer than one piece of the copy, so the pieces must join up.
    QByteArray pdf = PDF;
    // Running numbers fill the file up to at least 307200 bytes. As the text keeps changing, a
    // piece that is lost, repeated or out of order shows in the comparison.
    for (int i = 0; pdf.size() < 300 * 1024; ++i)
        pdf += QByteArray::number(i) + ' ';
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
    QByteArray archive = fixtures::zip_archive(
        {{"conversations.json", "[]"}, {"audio/file_00aa11-a.wav", recording, false}});
    // The search succeeds only if the member's bytes stand in the archive as they are, not
    // compressed. Otherwise it gives -1 and the check below ends the test before a wrong byte is
    // changed.
    const qsizetype at = archive.indexOf(recording);
    QVERIFY(at > 0);
    // Offset 92160 lies in the run of 'x' that follows the 19 bytes of WAV, so one byte changes
    // while the length stays the same, and the contents no longer match the checksum the archive
    // holds for the member.
    archive[at + 90 * 1024] = 'y'; // past the first bytes, which still look right
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.zip"_s);
    QVERIFY(fixtures::write_file(path, archive));

    ExportFiles files(path);
    // Finding still succeeds, as the start of the member is intact; reading and copying go through
    // all of it and must report the damage.
    QVERIFY(files.find(Kind::AUDIO, "file_00aa11"));
    QVERIFY(!files.read(Kind::AUDIO, "file_00aa11"));
    CountingDevice copy;
    // Only the result is checked. How much had been written before the damage was noticed is left
    // open, so a caller has to go by the return value.
    QVERIFY(!files.copy(Kind::AUDIO, "file_00aa11", copy));
}

// No application object is made, since these tests work on files and buffers and need no event
// loop.
QTEST_APPLESS_MAIN(TestExportFiles)
#include "test_export_files.moc"
