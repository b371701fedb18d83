#pragma once

#include "ExportFiles.h"
#include "ImageLinker.h"
#include "MediaLinker.h"

#include <map>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <utility>

class ExportFolder;

// The images, recordings and attachments of an export, for both of its forms
// (pages and notes): each file a page or note shows is copied once from the
// export into a folder of its kind, and linked by that relative path:
//   - an image into "images", a recording into "audio", as
//     "<file ID>.<extension>": the extension of the file's original name
//     where the export's name map gives one that the format its bytes show
//     goes by ("jpeg" for JPEG bytes), else that format's usual one;
//   - an attachment into "attachments" as "<file ID>-<name>", SafeFileName of
//     the name the user gave it, else of the original name (and "<file ID>"
//     with neither).
// No name can leave its folder, and the export is only read. Files are
// streamed, so a long recording or attachment is never held whole.
class MediaCopier final : public ImageLinker, public MediaLinker
{
public:
    static constexpr QLatin1StringView IMAGES_FOLDER{"images"};
    static constexpr QLatin1StringView AUDIO_FOLDER{"audio"};
    static constexpr QLatin1StringView ATTACHMENTS_FOLDER{"attachments"};
    // Every folder a copier may write into, which an export without --force
    // refuses to find there already.
    static QStringList folders();

    // Both must outlive the copier.
    MediaCopier(ExportFiles& files, const ExportFolder& folder);
    Q_DISABLE_COPY_MOVE(MediaCopier)

    std::string image_address(std::string_view file_id) override;
    std::string audio_address(std::string_view file_id) override;
    std::string attachment_address(std::string_view file_id, std::string_view name) override;
    std::string attachment_name(std::string_view file_id) override;

    // The first failure to write a copy; empty when every copy was written.
    const QString& error() const { return m_error; }
    // How many files were copied, of every kind.
    qsizetype copied_count() const { return static_cast<qsizetype>(m_copied.size()); }

private:
    std::string _copy(ExportFiles::Kind kind, std::string_view file_id, const QString& folder,
                      const QString& file_name);
    bool _prepare_folder(const QString& folder);
    // The extension of the file's original name when `format` goes by it,
    // else the format's usual one.
    QString _extension(ExportFiles::Kind kind, std::string_view file_id,
                       const ExportFiles::Format& format);

    ExportFiles& m_files;
    const ExportFolder& m_folder;
    std::map<QString, bool> m_folders_ready;
    // The relative path of the copy of each file, by its kind and ID.
    std::map<std::pair<ExportFiles::Kind, std::string>, std::string> m_copied;
    QString m_error;
};
