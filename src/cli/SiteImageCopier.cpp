/*
 * Copies an image when a page first asks for its address and answers later requests from m_copied.
 * The folder is made at the first image that can be read, so a site without images gets none. A
 * failure gives an empty address, and m_error keeps the first message for the caller to read
 * afterwards.
 */
#include "SiteImageCopier.h"

#include "ExportImageFiles.h"
#include "SiteExport.h"

#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

SiteImageCopier::SiteImageCopier(ExportImageFiles& files, const QString& site_directory)
    : m_files(files), m_site(site_directory)
{}

std::string SiteImageCopier::image_address(std::string_view file_id)
{
    // Only finished copies are in the map, so an image that failed is tried again when next asked
    // for.
    if (const auto copied = m_copied.find(file_id); copied != m_copied.end())
        return copied->second;
    const std::optional<ExportImageFiles::Image> image = m_files.read(file_id);
    if (!image || !_prepare_folder())
        return {};
    // Lengths are passed because a string_view need not end in a NUL.
    const QString name =
        QString::fromLatin1(file_id.data(), static_cast<qsizetype>(file_id.size())) + u'.' +
        QString::fromLatin1(image->format.extension.data(),
                            static_cast<qsizetype>(image->format.extension.size()));
    if (!_write(name, image->bytes))
        return {};
    std::string address = (QString(SiteExport::IMAGES_FOLDER) + u'/' + name).toStdString();
    m_copied.emplace(std::string(file_id), address);
    return address;
}

bool SiteImageCopier::_prepare_folder()
{
    if (m_folder_ready)
        return true;
    // While the folder is not ready, an error can only come from an earlier try here, which is not
    // repeated.
    if (!m_error.isEmpty())
        return false;
    const QString folder = m_site.filePath(SiteExport::IMAGES_FOLDER);
    // Images are written inside the site only: a link in the folder's place
    // is replaced by a folder.
    if (QFileInfo(folder).isSymLink() && !QFile::remove(folder)) {
        m_error = u"Cannot replace the link %1."_s.arg(folder);
        return false;
    }
    if (!m_site.mkpath(SiteExport::IMAGES_FOLDER)) {
        m_error = u"Cannot create the folder %1."_s.arg(folder);
        return false;
    }
    m_folder_ready = true;
    return true;
}

bool SiteImageCopier::_write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_site.filePath(QString(SiteExport::IMAGES_FOLDER) + u'/' + name);
    // A link is removed first, so that the bytes do not go to its target.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        if (m_error.isEmpty())
            m_error = u"Cannot replace the link %1."_s.arg(path);
        return false;
    }
    // QSaveFile puts the file in place only at commit, so a failed write leaves no partial image
    // under the name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (m_error.isEmpty())
            m_error = u"Cannot write %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}
