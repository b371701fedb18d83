#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class ZipArchive;

// The files that come with an export: the members of its ZIP archive, or, for
// a bare JSON file, the files of the folder it lies in. A file is found by
// the file ID its name begins with ("file-ID-name.png", "file_ID-uuid.wav"),
// at the root or in a folder right under it ("dalle-generations/",
// "user-<id>/", "audio/"), and by what it must be: an image or a recording,
// recognised by its first bytes, or any file a user attached. Each kind has
// its own size cap; a longer file does not count.
//
// Several exports read together are searched in their order; an account
// archive is searched at its root, then in each of its parts and files
// archives (ExportArchiveReader), without unpacking any (one stored in the
// account archive is read in place, a deflated one is held inflated in
// memory as long as this object lives, within held_bytes_allowed()). Newer
// exports name
// their files "file-ID.dat" and keep each one's original name in
// "conversation_asset_file_names.json" at the root of an export or a files
// archive, which original_name() reads.
//
// Nothing is read when the object is made: the list of files is taken at the
// first look-up, and a file's bytes when they are asked for. Files of a
// folder are opened only where their real path lies inside that folder, so a
// symbolic link cannot lead out of it. The archive is only ever read.
class ExportFiles final
{
public:
    enum class Kind
    {
        IMAGE,
        AUDIO,
        ATTACHMENT,
    };

    static constexpr qint64 MAX_IMAGE_BYTES = 32 * 1024 * 1024;
    static constexpr qint64 MAX_AUDIO_BYTES = 128 * 1024 * 1024;
    static constexpr qint64 MAX_ATTACHMENT_BYTES = 512 * 1024 * 1024;
    static qint64 max_bytes(Kind kind);

    // What a found file is, by its bytes; an attachment is whatever it is and
    // has no media type here.
    struct Format
    {
        std::string_view media_type;
        // The usual file name extension, without the dot; empty for an attachment.
        std::string_view extension;

        friend bool operator==(const Format&, const Format&) = default;
    };

    struct Found
    {
        Format format;
        // The file's name after its ID and the "-" that follows it
        // ("Resume.pdf" of "file-ID-Resume.pdf"); empty when it has none.
        std::string name_after_id;
    };

    struct Content
    {
        QByteArray bytes;
        Format format;
    };

    // What the deflated archives inside an account archive may hold inflated,
    // all of them together: twice the account archive's own size and
    // HELD_BYTES_BEYOND_TWICE_THE_ARCHIVE besides, and never more than
    // MAX_HELD_BYTES for all the exports read together. Below the ratio test's
    // threshold a nested archive may be all zeros, 64 MiB of it from 64 kB; a
    // nested archive that would go past what is left is not opened, and its
    // files are not found.
    static constexpr qint64 HELD_BYTES_BEYOND_TWICE_THE_ARCHIVE = qint64{64} << 20;
    static constexpr qint64 MAX_HELD_BYTES = qint64{4} << 30;
    static qint64 held_bytes_allowed(qint64 archive_size);

    static constexpr std::string_view NAME_MAP_FILE = "conversation_asset_file_names.json";
    // A longer name map is not read: it is outside input, and an honest one
    // of a hundred thousand files is a tenth of this.
    static constexpr qint64 MAX_NAME_MAP_BYTES = 64 * 1024 * 1024;

    // `export_path` is the file the conversations were read from; a path that
    // ends in ".zip" is an archive, like the loader reads it.
    explicit ExportFiles(QString export_path);
    // The files of several exports read together, looked up in this order.
    explicit ExportFiles(const QStringList& export_paths);
    ~ExportFiles();
    Q_DISABLE_COPY_MOVE(ExportFiles)

    // The first of the exports.
    const QString& export_path() const { return m_export_path; }

    // The file of `kind` that `file_id` names, or nothing when the export
    // holds no such file. The first look-up for an ID and kind reads the
    // first bytes of its candidates; the answer is kept, since every page
    // shown asks again.
    std::optional<Found> find(Kind kind, std::string_view file_id);
    // The file's bytes, read now and checked again.
    std::optional<Content> read(Kind kind, std::string_view file_id);
    // Writes the file's bytes to `destination` a piece at a time, for files
    // too long to hold; false when it cannot be read whole within the cap of
    // its kind or the destination takes less than it is given.
    bool copy(Kind kind, std::string_view file_id, QIODevice& destination);
    // The name the file of `kind` that `file_id` names had before the export
    // renamed it, as a name map gives it: only its last path component, made
    // fit to name a copy (SafeFileName). Nothing when no map names the file.
    std::optional<QString> original_name(Kind kind, std::string_view file_id);

private:
    // An archive (the root of a ZIP file, a part or a files archive), or the
    // folder of a JSON file.
    struct Source
    {
        ZipArchive* archive = nullptr;
        QString folder; // canonical
    };

    struct File
    {
        // The name without its folder, which the look-up compares.
        std::string base_name;
        // The member's name in the archive, or the path below the folder.
        std::string name;
        std::size_t source = 0;
        std::uint64_t member_index = 0;
    };

    struct Resolved
    {
        const File* file;
        Format format;
    };

    // Takes each piece read; false stops the reading.
    using Sink = std::function<bool(const char* data, qint64 size)>;
    enum class Outcome
    {
        READ,
        TOO_LONG,
        FAILED,
    };

    void _list_files();
    void _add_zip_file(const QString& path);
    void _add_archive(ZipArchive& archive);
    void _add_folder(const QString& json_path);
    void _read_name_map(const Source& source);
    // Up to `wanted` bytes of the file, or all of it; a file longer than
    // `cap` is TOO_LONG, whether its stated size says so or its bytes run on.
    Outcome _stream(const File& file, qint64 wanted, qint64 cap, const Sink& sink);
    Outcome _stream_member(const File& file, qint64 wanted, qint64 cap, const Sink& sink);
    Outcome _stream_folder_file(const File& file, qint64 wanted, qint64 cap, const Sink& sink);
    std::optional<QByteArray> _read(const File& file, qint64 wanted, qint64 cap);
    // The file of `kind` for an ID, or nullptr.
    const Resolved* _resolve(Kind kind, std::string_view file_id);

    const QStringList m_export_paths;
    const QString m_export_path;
    bool m_listed = false;
    // In the order they were opened, a nested archive after the one it lies
    // in, which must outlive it.
    std::vector<std::unique_ptr<ZipArchive>> m_archives;
    // What the archives in m_archives hold inflated, all together.
    qint64 m_held_bytes = 0;
    std::vector<Source> m_sources;
    // Sorted by base name; among equals by source, root files first.
    std::vector<File> m_files;
    // Original names by stored name; the first source to name a file wins.
    std::map<std::string, std::string, std::less<>> m_original_names;
    // Each ID looked up so far, and the file it resolved to, for each kind.
    std::array<std::map<std::string, std::optional<Resolved>, std::less<>>, 3> m_resolved;
};
