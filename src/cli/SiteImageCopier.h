#pragma once

#include "ImageLinker.h"

#include <map>
#include <QDir>
#include <QString>

class ExportImageFiles;

// The images of an exported site: each image a page shows is copied, once,
// from the export into the site's images folder, as "<file ID>.<extension>"
// (the extension from the image's bytes), and the page links it by that
// relative path. Names come from file IDs alone, which cannot leave the folder.
class SiteImageCopier final : public ImageLinker
{
public:
    SiteImageCopier(ExportImageFiles& files, const QString& site_directory);
    Q_DISABLE_COPY_MOVE(SiteImageCopier)

    std::string image_address(std::string_view file_id) override;

    // The first failure to write an image; empty when every copy was written.
    const QString& error() const { return m_error; }
    qsizetype copied_count() const { return static_cast<qsizetype>(m_copied.size()); }

private:
    bool _prepare_folder();
    bool _write(const QString& name, const QByteArray& bytes);

    ExportImageFiles& m_files;
    const QDir m_site;
    bool m_folder_ready = false;
    // File ID to the relative path of its copy.
    std::map<std::string, std::string, std::less<>> m_copied;
    QString m_error;
};
