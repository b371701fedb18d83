#pragma once

#include "ExportFiles.h"
#include "ImageFormat.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string_view>

// The image files that come with an export, as ExportFiles finds them: a file
// counts only when it is at most MAX_IMAGE_BYTES long and its first bytes are
// those of an image. The recordings and attachments of the same export are
// found through files(), which lists the export once for all of them.
class ExportImageFiles final
{
public:
    static constexpr qint64 MAX_IMAGE_BYTES = ExportFiles::MAX_IMAGE_BYTES;

    struct Image
    {
        QByteArray bytes;
        ImageFormat format;
    };

    // `export_path` is the file the conversations were read from; a path that
    // ends in ".zip" is an archive, like the loader reads it.
    explicit ExportImageFiles(QString export_path);
    // The images of several exports read together, looked up in this order.
    explicit ExportImageFiles(const QStringList& export_paths);
    Q_DISABLE_COPY_MOVE(ExportImageFiles)

    const QString& export_path() const { return m_files->export_path(); }
    ExportFiles* files() const { return m_files.get(); }

    // The format of the image that `file_id` names, or nothing when the export
    // holds no such image. The answer is kept, since every page shown asks again.
    std::optional<ImageFormat> find(std::string_view file_id);
    // The image's bytes, read now and checked again.
    std::optional<Image> read(std::string_view file_id);

private:
    const std::unique_ptr<ExportFiles> m_files;
};
