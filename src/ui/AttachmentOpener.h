#pragma once

#include <functional>
#include <memory>
#include <QString>
#include <QTemporaryDir>
#include <string_view>

class ExportFiles;

// Opens a file a user attached to a message with the desktop's default
// program for it. The export is never written and never opened by another
// program: the file is copied into a temporary folder of the opener's own
// (removed with it), under <file ID>/<SafeFileName of its name>, readable by
// the user only and executable by no one. A copy whose extension is not
// that of a document, a picture, a recording, a video or an archive is not
// opened itself; its folder is shown instead, so a launcher or a script
// that came with an export never starts from a click.
class AttachmentOpener final
{
public:
    // Opens a local path with the desktop's program for it; gives whether it could.
    using PathOpener = std::function<bool(const QString& path)>;

    explicit AttachmentOpener(PathOpener open_path = {});
    Q_DISABLE_COPY_MOVE(AttachmentOpener)

    // Copies the attachment `file_id` of `files` and opens the copy (or its
    // folder). False when the export holds no such file or it cannot be copied.
    bool open(ExportFiles& files, std::string_view file_id);

    // Whether a copy with this (safe, lower-cased) extension is opened itself.
    static bool opens_directly(const QString& extension);

private:
    PathOpener m_open_path;
    std::unique_ptr<QTemporaryDir> m_folder;
};
