#pragma once

#include "ExportFiles.h"
#include "MediaLinker.h"

#include <map>
#include <QDir>
#include <QString>

// The recordings and attachments of an exported site, as SiteImageCopier
// does for images: each file a page shows is copied once from the export,
// a recording into the site's audio folder as "<file ID>.<extension>" (the
// extension from its bytes), an attachment into its attachments folder as
// "<file ID>-<name>" (SafeFileName of the user's name); the page links each
// copy by that relative path. No name can leave the folder, and the archive
// is only read.
class SiteMediaCopier final : public MediaLinker
{
public:
    SiteMediaCopier(ExportFiles& files, const QString& site_directory);
    Q_DISABLE_COPY_MOVE(SiteMediaCopier)

    std::string audio_address(std::string_view file_id) override;
    std::string attachment_address(std::string_view file_id, std::string_view name) override;

    // The first failure to write a copy; empty when every copy was written.
    const QString& error() const { return m_error; }

private:
    std::string _copy(ExportFiles::Kind kind, std::string_view file_id, const QString& folder,
                      const QString& file_name);
    bool _prepare_folder(const QString& folder);

    ExportFiles& m_files;
    const QDir m_site;
    std::map<QString, bool> m_folders_ready;
    // File ID to the relative path of its copy, for each kind.
    std::map<std::pair<ExportFiles::Kind, std::string>, std::string> m_copied;
    QString m_error;
};
