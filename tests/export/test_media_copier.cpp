/*
 * Builds a zip export with a map of original names and a set of media entries, asks MediaCopier
 * for the address of one entry, and checks that address, the copy on disk and the error text. The
 * archive is the same for all rows; a row chooses just the kind, the id and the name its message
 * gives. What a row proves therefore rests on two places in names_copies(), the id's entry in the
 * map and its bytes, and these must change together with the row.
 */
#include "ExportFiles.h"
#include "ExportFixtures.h"
#include "ExportFolder.h"
#include "MediaCopier.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QByteArray PNG = QByteArray("\x89PNG\r\n\x1A\n", 8) + "png";
// The length is spelled out because the literal holds a NUL: read as a C string it would end after
// "OggS". WEBP and JPEG need their lengths for the same reason.
const QByteArray OGG = QByteArray("OggS\0\x02", 6) + "ogg";
// Four bytes of "RIFF", four after them and eight of "WEBPVP8 " make 16; a wrong count would cut
// the signature short or read past the literal.
const QByteArray WEBP = QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) + "webp";
const QByteArray JPEG = QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + "jpeg";

} // namespace

class TestMediaCopier final : public QObject
{
    Q_OBJECT

private slots:
    void names_copies_data();
    void names_copies();
};

void TestMediaCopier::names_copies_data()
{
    // The enum travels through the table as an int and is cast back in the switch of
    // names_copies().
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("file_id");
    QTest::addColumn<QByteArray>("attachment_name"); // the message's
    QTest::addColumn<QString>("copy");

    const int image = static_cast<int>(ExportFiles::Kind::IMAGE);
    const int audio = static_cast<int>(ExportFiles::Kind::AUDIO);
    const int attachment = static_cast<int>(ExportFiles::Kind::ATTACHMENT);
    // The map says "bdd5.WebP": the extension fits the bytes and is kept, but in lower case.
    QTest::newRow("an image keeps its original extension")
        << image << "file-Img1"_ba << QByteArray() << u"images/file-Img1.webp"_s;
    QTest::newRow("an image the map names without one: its bytes'")
        << image << "file-Img2"_ba << QByteArray() << u"images/file-Img2.png"_s;
    QTest::newRow("an image the map does not name: its bytes'")
        << image << "file-Img3"_ba << QByteArray() << u"images/file-Img3.png"_s;
    // "photo.JPEG" over JPEG bytes gives ".jpeg": an extension that fits the bytes is not replaced
    // by another spelling such as ".jpg".
    QTest::newRow("an image keeps another extension of its format")
        << image << "file-Img4"_ba << QByteArray() << u"images/file-Img4.jpeg"_s;
    QTest::newRow("an image the map names as of another format: its bytes'")
        << image << "file-Img5"_ba << QByteArray() << u"images/file-Img5.png"_s;
    QTest::newRow("an image the map names as a page: its bytes'")
        << image << "file-Img6"_ba << QByteArray() << u"images/file-Img6.png"_s;
    QTest::newRow("a recording keeps its original extension")
        << audio << "file_00aa11"_ba << QByteArray() << u"audio/file_00aa11.opus"_s;
    QTest::newRow("a recording the map names as of another format: its bytes'")
        << audio << "file_00bb22"_ba << QByteArray() << u"audio/file_00bb22.ogg"_s;
    // The bytes are a PNG's and the map says "page.html". For an image that pair gives ".png", as
    // file-Img6 shows; an attachment keeps its whole name behind the id and a dash.
    QTest::newRow("an attachment keeps its extension, whatever its bytes")
        << attachment << "file-Doc4"_ba << QByteArray() << u"attachments/file-Doc4-page.html"_s;
    QTest::newRow("an attachment named by its message")
        << attachment << "file-Doc1"_ba
        << "Resume.pdf"_ba << u"attachments/file-Doc1-Resume.pdf"_s;
    // From "../My Files/Report (final).docx" the folders are dropped, the run " (" becomes one
    // underscore and ")" another, which gives "Report_final_.docx".
    QTest::newRow("an attachment named by the map only, made safe")
        << attachment << "file-Doc2"_ba << QByteArray()
        << u"attachments/file-Doc2-Report_final_.docx"_s;
    // With no name there is no dash and no extension either, just the id.
    QTest::newRow("an attachment named by neither")
        << attachment << "file-Doc3"_ba << QByteArray() << u"attachments/file-Doc3"_s;
}

void TestMediaCopier::names_copies()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, file_id);
    QFETCH(QByteArray, attachment_name);
    QFETCH(QString, copy);
    // Declared before the objects that use it, so it is destroyed after them and the archive and
    // the site folder outlast the copier.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.zip"_s);
    // The archive's entries and the map's keys end in ".dat", while the rows ask by the bare id.
    // file-Img3, file-Doc1 and file-Doc3 are left out of the map on purpose, for the rows about
    // unnamed files.
    QVERIFY(fixtures::write_file(
        path, fixtures::zip_archive(
                  {{"conversations.json", fixtures::array({fixtures::conversation("t")})},
                   {"conversation_asset_file_names.json",
                    R"({"file-Img1.dat": "dalle-generations/bdd5.WebP",
                        "file-Img2.dat": "7c9e6679-7425-40de-944b-e07fc1f90ae7",
                        "file-Img4.dat": "photo.JPEG",
                        "file-Img5.dat": "drawing.svg",
                        "file-Img6.dat": "image.html",
                        "file_00aa11.dat": "voice/recording.opus",
                        "file_00bb22.dat": "voice/recording.mp3",
                        "file-Doc2.dat": "../My Files/Report (final).docx",
                        "file-Doc4.dat": "page.html"})"},
                   {"file-Img1.dat", WEBP},
                   {"file-Img2.dat", PNG},
                   {"file-Img3.dat", PNG},
                   {"file-Img4.dat", JPEG},
                   {"file-Img5.dat", PNG},
                   {"file-Img6.dat", PNG},
                   {"file_00aa11.dat", OGG},
                   {"file_00bb22.dat", OGG},
                   {"file-Doc4.dat", PNG},
                   {"file-Doc1.dat", "a resume"},
                   {"file-Doc2.dat", "a report"},
                   {"file-Doc3.dat", "a note"}})));
    ExportFiles files(path);
    const ExportFolder folder(dir.filePath(u"site"_s));
    // Creates the site folder alone; "images", "audio" and "attachments" have to come into being
    // through the copier's calls.
    QVERIFY(QDir().mkpath(dir.filePath(u"site"_s)));
    MediaCopier copier(files, folder);
    // A view into file_id's buffer, valid because file_id lives to the end of the test.
    const std::string_view id(file_id.constData(), static_cast<std::size_t>(file_id.size()));
    std::string address;
    switch (static_cast<ExportFiles::Kind>(kind)) {
    case ExportFiles::Kind::IMAGE:
        address = copier.image_address(id);
        break;
    case ExportFiles::Kind::AUDIO:
        address = copier.audio_address(id);
        break;
    case ExportFiles::Kind::ATTACHMENT:
        address = copier.attachment_address(
            id, std::string_view(attachment_name.constData(),
                                 static_cast<std::size_t>(attachment_name.size())));
        break;
    }
    QCOMPARE(QString::fromStdString(address), copy);
    // The address is relative to the site folder, and the file must already be there once the
    // address has been returned.
    QVERIFY2(QFileInfo(dir.filePath(u"site/"_s + copy)).isFile(), qPrintable(copy));
    QCOMPARE(copier.error(), QString());
}

QTEST_APPLESS_MAIN(TestMediaCopier)
#include "test_media_copier.moc"
