/*
 * Exercises lookup and reading of images by file ID, on exports written to a temporary folder.
 * Each test describes files as names and bytes, lays them out as a zip or as a folder beside
 * conversations.json, and hands the path of the result to a fresh ExportImageFiles. It then asks
 * read for an ID, and in all tests but the one on damage find as well, since the two have to
 * agree. Table-driven tests take their rows from the slot of the same name ending in _data, which
 * Qt Test runs first.
 */
#include "ExportFixtures.h"
#include "ExportImageFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The first bytes are what makes an image; the rest tells the files apart.
const QByteArray PNG = QByteArray("\x89PNG\r\n\x1A\n", 8) + "png from the root";
// Shares its signature with PNG and differs in the tail, so a test that holds both can tell which
// file was read.
const QByteArray PNG_IN_FOLDER = QByteArray("\x89PNG\r\n\x1A\n", 8) + "png from a folder";
const QByteArray JPEG = QByteArray("\xFF\xD8\xFF\xE0", 4) + "jpeg";
// The length is given because the text holds zero bytes: without it QByteArray would stop at the
// first one, after five bytes instead of sixteen.
const QByteArray WEBP = QByteArray("RIFF\x1A\0\0\0WEBPVP8L", 16) + "webp";
const QByteArray GIF = "GIF89a gif";
const QByteArray TEXT = "Notes, not an image.";
const QByteArray SVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>";

using Files = QList<fixtures::Member>;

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
    // An empty path reports a file that could not be written, so callers check it before they open
    // the export.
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
        // A name can hold folders: for user-x/file-Abc123.png the folder user-x has to exist
        // before the file is written.
        QDir().mkpath(QFileInfo(path).path());
        if (!fixtures::write_file(path, file.bytes))
            return {};
    }
    // The path of conversations.json is returned, not the folder's; the link test goes back up
    // from it to find the root.
    const QString path = root + u"/conversations.json"_s;
    return fixtures::write_file(path, conversations) ? path : QString();
}

// Borrows the bytes without a copy, so the array has to outlive the view.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

class TestExportImageFiles final : public QObject
{
    Q_OBJECT

private slots:
    void finds_images_data();
    void finds_images();
    void archive_names_cannot_lead_out_data();
    void archive_names_cannot_lead_out();
    void links_cannot_lead_out_of_the_folder();
    void damaged_member_is_not_read();
    void size_cap_data();
    void size_cap();
    void only_file_ids_name_files();
};

void TestExportImageFiles::finds_images_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QByteArray>("file_id");
    QTest::addColumn<QByteArray>("media_type"); // empty: nothing found
    QTest::addColumn<QByteArray>("bytes");

    // Rows are collected first so that one list can serve both layouts: 13 rows give 26 cases.
    struct Row
    {
        const char* name;
        Files files;
        QByteArray file_id;
        QByteArray media_type;
        QByteArray bytes;
    };
    // The rows fix the rules of the search: the root and one folder below it are looked at, a
    // match in the root wins, a longer ID with the same beginning does not match, and the content
    // counts, so text named .png is not found.
    const QList<Row> rows{
        {"upload at the root", {{"file-Abc123-photo.png", PNG}}, "file-Abc123", "image/png", PNG},
        {"named by the ID alone", {{"file-Abc123.jpg", JPEG}}, "file-Abc123", "image/jpeg", JPEG},
        {"generated image",
         {{"dalle-generations/file-Abc123-0f9e2b.webp", WEBP}},
         "file-Abc123",
         "image/webp",
         WEBP},
        {"newer upload in the user's folder",
         {{"user-Q1w2E3/file_00ab12cd-77aa.png", PNG_IN_FOLDER}},
         "file_00ab12cd",
         "image/png",
         PNG_IN_FOLDER},
        {"GIF", {{"file-Abc123-loop.gif", GIF}}, "file-Abc123", "image/gif", GIF},
        {"root before a folder",
         {{"user-Q1w2E3/file-Abc123-photo.png", PNG_IN_FOLDER}, {"file-Abc123-photo.png", PNG}},
         "file-Abc123",
         "image/png",
         PNG},
        {"a stray file with the ID beside the image",
         {{"file-Abc123-a.txt", TEXT}, {"file-Abc123-b.png", PNG}},
         "file-Abc123",
         "image/png",
         PNG},
        {"two folders down", {{"a/b/file-Abc123-photo.png", PNG}}, "file-Abc123", {}, {}},
        {"another ID that begins with this one",
         {{"file-Abc1234-photo.png", PNG}},
         "file-Abc123",
         {},
         {}},
        {"not an image", {{"file-Abc123-notes.png", TEXT}}, "file-Abc123", {}, {}},
        {"SVG", {{"file-Abc123-drawing.svg", SVG}}, "file-Abc123", {}, {}},
        {"empty file", {{"file-Abc123-photo.png", {}}}, "file-Abc123", {}, {}},
        {"missing file", {{"file-Other9-photo.png", PNG}}, "file-Abc123", {}, {}},
    };
    for (const auto& [layout, name] :
         {std::pair{Layout::ARCHIVE, "archive"}, std::pair{Layout::FOLDER, "folder"}}) {
        for (const Row& row : rows) {
            QTest::addRow("%s: %s", name, row.name)
                << layout << row.files << row.file_id << row.media_type << row.bytes;
        }
    }
}

void TestExportImageFiles::finds_images()
{
    QFETCH(Layout, layout);
    QFETCH(Files, files);
    QFETCH(QByteArray, file_id);
    QFETCH(QByteArray, media_type);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = place(layout, files, dir);
    QVERIFY(!path.isEmpty());

    ExportImageFiles images(path);
    const std::optional<ImageFormat> found = images.find(view(file_id));
    // find reports the format alone and read gives the bytes with it; a file refused by one has to
    // be refused by the other.
    const std::optional<ExportImageFiles::Image> read = images.read(view(file_id));
    if (media_type.isEmpty()) {
        QVERIFY(!found);
        QVERIFY(!read);
        return;
    }
    QVERIFY(found);
    QCOMPARE(QByteArray(found->media_type.data(), found->media_type.size()), media_type);
    QVERIFY(read);
    QCOMPARE(read->bytes, bytes);
    QCOMPARE(read->format, *found);
}

void TestExportImageFiles::archive_names_cannot_lead_out_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::newRow("parent folder") << QByteArray("../file-Abc123-photo.png");
    QTest::newRow("absolute") << QByteArray("/file-Abc123-photo.png");
    // This name resolves to the root, where the image would be found, and still has to be refused:
    // a name with .. in it is not resolved and then accepted.
    QTest::newRow("back into the root") << QByteArray("user-x/../file-Abc123-photo.png");
    QTest::newRow("backslash") << QByteArray("dalle-generations\\file-Abc123-photo.png");
}

void TestExportImageFiles::archive_names_cannot_lead_out()
{
    QFETCH(QByteArray, member);
    QTemporaryDir dir;
    const QString path = place(Layout::ARCHIVE, {{member, PNG}}, dir);
    QVERIFY(!path.isEmpty());
    ExportImageFiles images(path);
    QVERIFY(!images.find("file-Abc123"));
    QVERIFY(!images.read("file-Abc123"));
}

void TestExportImageFiles::links_cannot_lead_out_of_the_folder()
{
    QTemporaryDir dir;
    // The image's own name holds no ID, so only a link can lead to it.
    const QString path = place(Layout::FOLDER, {{"kept/real.png", PNG}}, dir);
    QVERIFY(!path.isEmpty());
    const QString root = QFileInfo(path).path();
    const QString outside = dir.filePath(u"outside"_s);
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(fixtures::write_file(outside + u"/secret.png"_s, PNG_IN_FOLDER));
    QVERIFY(fixtures::write_file(outside + u"/file-Folder1-photo.png"_s, PNG_IN_FOLDER));

    // A file link to outside, a folder link to outside, a link that stays inside.
    QVERIFY(QFile::link(outside + u"/secret.png"_s, root + u"/file-Outside1-photo.png"_s));
    QVERIFY(QFile::link(outside, root + u"/user-Linked"_s));
    QVERIFY(QFile::link(root + u"/kept/real.png"_s, root + u"/file-Inside1-photo.png"_s));

    ExportImageFiles images(path);
    QVERIFY(!images.find("file-Outside1"));
    QVERIFY(!images.read("file-Outside1"));
    QVERIFY(!images.find("file-Folder1"));
    QVERIFY(!images.read("file-Folder1"));
    // A link as such is no reason to refuse: the target of this one lies inside the export.
    QVERIFY(images.find("file-Inside1"));
    QCOMPARE(images.read("file-Inside1")->bytes, PNG);
}

void TestExportImageFiles::damaged_member_is_not_read()
{
    const QByteArray image = PNG + QByteArray(1000, 'x');
    // The false leaves the member's bytes in the archive as they are, which the search for them
    // below needs.
    QByteArray archive = fixtures::zip_archive(
        {{"conversations.json", "[]"}, {"file-Abc123-photo.png", image, false}});
    const qsizetype at = archive.indexOf(image);
    QVERIFY(at > 0);
    // PNG is 25 bytes long, so offset 500 falls among the x's. The checksum stored with the member
    // no longer fits its bytes.
    archive[at + 500] = 'y'; // past the first bytes, which still look right
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.zip"_s);
    QVERIFY(fixtures::write_file(path, archive));

    ExportImageFiles images(path);
    QVERIFY(!images.read("file-Abc123"));
}

void TestExportImageFiles::size_cap_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("shown");
    QTest::newRow("archive, one byte over")
        << Layout::ARCHIVE << ExportImageFiles::MAX_IMAGE_BYTES + 1 << false;
    // The cap itself is still allowed: the limit is inclusive.
    QTest::newRow("folder, at the cap")
        << Layout::FOLDER << ExportImageFiles::MAX_IMAGE_BYTES << true;
    QTest::newRow("folder, one byte over")
        << Layout::FOLDER << ExportImageFiles::MAX_IMAGE_BYTES + 1 << false;
}

void TestExportImageFiles::size_cap()
{
    QFETCH(Layout, layout);
    QFETCH(qint64, size);
    QFETCH(bool, shown);
    QByteArray image = PNG;
    image.resize(size, '\0'); // deflates to almost nothing
    QTemporaryDir dir;
    const QString path = place(layout, {{"file-Abc123-photo.png", image}}, dir);
    QVERIFY(!path.isEmpty());
    // Lets go of the large buffer before the export is read, so that two copies need not be in
    // memory at once.
    image.clear();

    ExportImageFiles images(path);
    QCOMPARE(images.find("file-Abc123").has_value(), shown);
    const std::optional<ExportImageFiles::Image> read = images.read("file-Abc123");
    QCOMPARE(read.has_value(), shown);
    if (read)
        QCOMPARE(read->bytes.size(), size);
}

void TestExportImageFiles::only_file_ids_name_files()
{
    QTemporaryDir dir;
    const QString path =
        place(Layout::FOLDER, {{"file-Abc123.png", PNG}, {"user-x/file-Abc123.png", PNG}}, dir);
    QVERIFY(!path.isEmpty());
    ExportImageFiles images(path);
    // Shows that the image is there, so the refusals below come from the IDs and not from a
    // missing file.
    QVERIFY(images.find("file-Abc123"));
    // Several of these would lead to a file if they were simply compared with names or joined to
    // the folder's path: file-Abc123.png is a file's full name, and user-x/file-Abc123 points at
    // the second file.
    for (const std::string_view id : {"", "file-", "file", "../file-Abc123", "user-x/file-Abc123",
                                      "file-Abc123.png", "/file-Abc123", "file-Abc123 "}) {
        QVERIFY2(!images.find(id), std::string(id).c_str());
        QVERIFY(!images.read(id));
    }
}

QTEST_APPLESS_MAIN(TestExportImageFiles)
#include "test_export_image_files.moc"
