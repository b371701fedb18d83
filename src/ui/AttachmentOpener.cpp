#include "AttachmentOpener.h"

#include "ExportFiles.h"
#include "SafeFileName.h"

#include <QDesktopServices>
#include <QDir>
#include <QSaveFile>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Documents, pictures, recordings, videos and archives: files that the
// programs a desktop opens them with show, and never run.
const QStringList OPENED_DIRECTLY{
    u"pdf"_s,  u"txt"_s,  u"md"_s,   u"csv"_s, u"tsv"_s,  u"json"_s, u"xml"_s,  u"rtf"_s,
    u"doc"_s,  u"docx"_s, u"odt"_s,  u"ods"_s, u"odp"_s,  u"xls"_s,  u"xlsx"_s, u"ppt"_s,
    u"pptx"_s, u"epub"_s, u"png"_s,  u"jpg"_s, u"jpeg"_s, u"gif"_s,  u"webp"_s, u"bmp"_s,
    u"tif"_s,  u"tiff"_s, u"heic"_s, u"mp3"_s, u"wav"_s,  u"m4a"_s,  u"ogg"_s,  u"oga"_s,
    u"flac"_s, u"opus"_s, u"mp4"_s,  u"m4v"_s, u"mov"_s,  u"webm"_s, u"mkv"_s,  u"avi"_s,
    u"zip"_s,  u"tar"_s,  u"gz"_s,   u"tgz"_s, u"bz2"_s,  u"xz"_s,   u"7z"_s,
};

} // namespace

AttachmentOpener::AttachmentOpener(PathOpener open_path) : m_open_path(std::move(open_path))
{
    if (!m_open_path) {
        m_open_path = [](const QString& path) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        };
    }
}

bool AttachmentOpener::opens_directly(const QString& extension)
{
    return OPENED_DIRECTLY.contains(extension);
}

bool AttachmentOpener::open(ExportFiles& files, std::string_view file_id)
{
    const std::optional<ExportFiles::Found> found =
        files.find(ExportFiles::Kind::ATTACHMENT, file_id);
    if (!found)
        return false;
    if (!m_folder) {
        m_folder =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/vellumine-attachments-XXXXXX"_s);
        if (!m_folder->isValid()) {
            m_folder.reset();
            return false;
        }
    }
    // The ID has the shape of a file ID, so it names one folder and no more.
    const QString id = QString::fromLatin1(file_id.data(), static_cast<qsizetype>(file_id.size()));
    const QString folder = m_folder->filePath(id);
    // A file stored as "file-ID.dat" has its name in the export's name map.
    const QString name =
        found->name_after_id.empty()
            ? files.original_name(ExportFiles::Kind::ATTACHMENT, file_id).value_or(id)
            : SafeFileName::of(found->name_after_id);
    const QString path = folder + u'/' + name;
    if (!QDir().mkpath(folder))
        return false;
    // A copy made before is replaced: the user may have changed it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QSaveFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) ||
        !files.copy(ExportFiles::Kind::ATTACHMENT, file_id, copy)) {
        copy.cancelWriting();
        return false;
    }
    if (!copy.commit())
        return false;
    QFile::setPermissions(path, QFile::ReadOwner);
    return m_open_path(opens_directly(SafeFileName::extension_of(name)) ? path : folder);
}
