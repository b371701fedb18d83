#pragma once

#include "ImageFormat.h"

#include <cstdint>
#include <map>
#include <optional>
#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

struct zip;

// The image files that come with an export: the members of its ZIP archive,
// or, for a bare JSON file, the files of the folder it lies in. A file is
// found by the file ID its name begins with ("file-ID-name.png",
// "file_ID-uuid.png"), at the root or in a folder right under it
// ("dalle-generations/", "user-<id>/"); it counts only when it is at most
// MAX_IMAGE_BYTES long and its first bytes are those of an image.
//
// Nothing is read when the object is made: the list of files is taken at the
// first look-up, and a file's bytes when they are asked for. Files of a
// folder are opened only where their real path lies inside that folder, so a
// symbolic link cannot lead out of it.
class ExportImageFiles final
{
public:
    static constexpr qint64 MAX_IMAGE_BYTES = 32 * 1024 * 1024;

    struct Image
    {
        QByteArray bytes;
        ImageFormat format;
    };

    // `export_path` is the file the conversations were read from; a path that
    // ends in ".zip" is an archive, like the loader reads it.
    explicit ExportImageFiles(QString export_path);
    ~ExportImageFiles();
    Q_DISABLE_COPY_MOVE(ExportImageFiles)

    const QString& export_path() const { return m_export_path; }

    // The format of the image that `file_id` names, or nothing when the export
    // holds no such image. The first look-up for an ID reads the first bytes
    // of its file; the answer is kept, since every page shown asks again.
    std::optional<ImageFormat> find(std::string_view file_id);
    // The image's bytes, read now and checked again.
    std::optional<Image> read(std::string_view file_id);

private:
    struct File
    {
        // The name without its folder, which the look-up compares.
        std::string base_name;
        // The member's name in the archive, or the path below the folder.
        std::string name;
        std::uint64_t member_index = 0;
    };

    struct Resolved
    {
        const File* file;
        ImageFormat format;
    };

    void _list_files();
    void _list_archive();
    void _list_folder();
    // Up to `wanted` bytes of the file; nothing when it cannot be read or is
    // longer than MAX_IMAGE_BYTES.
    std::optional<QByteArray> _read(const File& file, qint64 wanted);
    std::optional<QByteArray> _read_member(const File& file, qint64 wanted);
    std::optional<QByteArray> _read_folder_file(const File& file, qint64 wanted);
    // The image file of an ID, or nullptr.
    const Resolved* _resolve(std::string_view file_id);

    const QString m_export_path;
    bool m_listed = false;
    zip* m_archive = nullptr;
    QString m_folder;          // canonical, for a bare JSON file
    std::vector<File> m_files; // sorted by base name, root files first among equals
    // Each ID looked up so far, and the image it resolved to, if any.
    std::map<std::string, std::optional<Resolved>, std::less<>> m_resolved;
};
