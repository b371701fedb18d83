#pragma once

#include "ImageLinker.h"

#include <map>
#include <QString>

class ExportFolder;
class ExportImageFiles;

// The images of an export: each image a page or note shows is copied, once,
// from the export into the export folder's "images" folder, as
// "<file ID>.<extension>" (the extension from the image's bytes), and linked by
// that relative path. Names come from file IDs alone, which cannot leave the
// folder.
class ImageCopier final : public ImageLinker
{
public:
    static constexpr QLatin1StringView FOLDER{"images"};

    // Both must outlive the copier.
    ImageCopier(ExportImageFiles& files, const ExportFolder& folder);
    Q_DISABLE_COPY_MOVE(ImageCopier)

    std::string image_address(std::string_view file_id) override;

    // The first failure to write an image; empty when every copy was written.
    const QString& error() const { return m_error; }
    qsizetype copied_count() const { return static_cast<qsizetype>(m_copied.size()); }

private:
    bool _prepare_folder();

    ExportImageFiles& m_files;
    const ExportFolder& m_folder;
    bool m_folder_ready = false;
    // File ID to the relative path of its copy.
    std::map<std::string, std::string, std::less<>> m_copied;
    QString m_error;
};
