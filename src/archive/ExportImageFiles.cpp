/*
 * Narrows ExportFiles to its image kind: both look-ups pass Kind::IMAGE and repackage the answer
 * with an ImageFormat, while the listing and the kept answers stay in the one ExportFiles object.
 */
#include "ExportImageFiles.h"

ExportImageFiles::ExportImageFiles(QString export_path)
    : m_files(std::make_unique<ExportFiles>(std::move(export_path)))
{}

ExportImageFiles::ExportImageFiles(const QStringList& export_paths)
    : m_files(std::make_unique<ExportFiles>(export_paths))
{}

std::optional<ImageFormat> ExportImageFiles::find(std::string_view file_id)
{
    const auto found = m_files->find(ExportFiles::Kind::IMAGE, file_id);
    if (!found)
        return std::nullopt;
    // Only the views are copied, not the text they point to, which must outlive the result.
    return ImageFormat{found->format.media_type, found->format.extension};
}

std::optional<ExportImageFiles::Image> ExportImageFiles::read(std::string_view file_id)
{
    std::optional<ExportFiles::Content> content = m_files->read(ExportFiles::Kind::IMAGE, file_id);
    if (!content)
        return std::nullopt;
    return Image{std::move(content->bytes),
                 ImageFormat{content->format.media_type, content->format.extension}};
}
