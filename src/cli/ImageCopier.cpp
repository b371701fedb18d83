/*
 * Copies an image into the export folder the first time its address is asked for and answers later
 * requests from m_copied. An empty address means that there is no copy to link to; the first write
 * or folder failure is kept in m_error.
 */
#include "ImageCopier.h"

#include "ExportFolder.h"
#include "ExportImageFiles.h"

using namespace Qt::StringLiterals;

ImageCopier::ImageCopier(ExportImageFiles& files, const ExportFolder& folder)
    : m_files(files), m_folder(folder)
{}

std::string ImageCopier::image_address(std::string_view file_id)
{
    if (const auto copied = m_copied.find(file_id); copied != m_copied.end())
        return copied->second;
    // The image is read before the folder is prepared, so an export without images gets no empty
    // folder. An image that is not found sets no error.
    const std::optional<ExportImageFiles::Image> image = m_files.read(file_id);
    if (!image || !_prepare_folder())
        return {};
    const QString path =
        QString(FOLDER) + u'/' +
        QString::fromLatin1(file_id.data(), static_cast<qsizetype>(file_id.size())) + u'.' +
        QString::fromLatin1(image->format.extension.data(),
                            static_cast<qsizetype>(image->format.extension.size()));
    QString error;
    if (!m_folder.write_file(path, image->bytes, &error)) {
        if (m_error.isEmpty())
            m_error = error;
        return {};
    }
    std::string address = path.toStdString();
    m_copied.emplace(std::string(file_id), address);
    return address;
}

bool ImageCopier::_prepare_folder()
{
    if (m_folder_ready)
        return true;
    // A failed folder is not tried again for the next image. Once the folder is ready, the check
    // above returns first, so one failed write does not stop later images.
    if (!m_error.isEmpty())
        return false;
    m_folder_ready = m_folder.make_folder(FOLDER, &m_error);
    return m_folder_ready;
}
