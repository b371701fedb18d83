/*
 * Looks up the files that an export's conversations refer to by ID and gives their format, bytes
 * or original name. Each look-up goes through _resolve(), which on first use lists the files of
 * all export paths, then picks a candidate by its first bytes and remembers the outcome for that
 * kind and ID. A source is an archive or a folder, and files refer to it by its index in
 * m_sources, where a lower index wins. Bytes of either sort of source come through _stream(),
 * which enforces the size cap and passes them on piece by piece. The listing happens once, so
 * files that appear later are not seen.
 */
#include "ExportFiles.h"

#include "AudioFormat.h"
#include "ExportArchiveReader.h"
#include "ExportLoadError.h"
#include "ImageFormat.h"
#include "MessageImages.h"
#include "SafeFileName.h"
#include "ZipArchive.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// The size of the stack buffers in the stream methods, and so the largest piece a sink gets at
// once.
constexpr qint64 CHUNK_BYTES = 64 * 1024;

// Only names of this shape can hold a file ID.
bool may_hold_file_id(std::string_view base_name)
{
    return base_name.starts_with("file-") || base_name.starts_with("file_");
}

// An archive member at the root or in a folder right under it, named without
// a way out of the archive's tree.
std::optional<std::string_view> base_name_of_member(std::string_view name)
{
    // A backslash refuses the whole name, since some systems take it for a folder separator.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos)
        return std::nullopt;
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos)
        return name;
    const std::string_view folder = name.substr(0, slash);
    const std::string_view base = name.substr(slash + 1);
    // An empty base is a folder's own entry. So "a/file-1.png" gives "file-1.png", while "a/",
    // "../file-1.png" and "a/b/file-1.png" give nothing.
    if (folder.empty() || folder == "." || folder == ".." || base.empty() ||
        base.find('/') != std::string_view::npos)
        return std::nullopt;
    return base;
}

// Whether `base_name` is the name of the file with `file_id`: the ID, then
// the end, a "-" before the rest of the name, or a "." before the extension.
bool names_file(std::string_view base_name, std::string_view file_id)
{
    if (!base_name.starts_with(file_id))
        return false;
    // The size comparison comes first and keeps the index in range. For the ID "file-ab", the
    // names "file-ab", "file-ab.png" and "file-ab-cat.png" match, but "file-abc.png" does not.
    return base_name.size() == file_id.size() || base_name[file_id.size()] == '-' ||
           base_name[file_id.size()] == '.';
}

// How many first bytes recognise() needs to judge a file of `kind`. Zero means there is nothing to
// prove, which copy() takes as confirmed from the start.
std::size_t signature_size(ExportFiles::Kind kind)
{
    switch (kind) {
    case ExportFiles::Kind::IMAGE:
        return ImageFormat::SIGNATURE_SIZE;
    case ExportFiles::Kind::AUDIO:
        return AudioFormat::SIGNATURE_SIZE;
    case ExportFiles::Kind::ATTACHMENT:
        break;
    }
    return 0;
}

// What the first bytes make of a file of `kind`; an attachment may be anything.
std::optional<ExportFiles::Format> recognise(ExportFiles::Kind kind, std::string_view first_bytes)
{
    switch (kind) {
    case ExportFiles::Kind::IMAGE:
        if (const auto image = ImageFormat::recognise(first_bytes))
            return ExportFiles::Format{image->media_type, image->extension};
        return std::nullopt;
    case ExportFiles::Kind::AUDIO:
        if (const auto audio = AudioFormat::recognise(first_bytes))
            return ExportFiles::Format{audio->media_type, audio->extension};
        return std::nullopt;
    case ExportFiles::Kind::ATTACHMENT:
        break;
    }
    // A present but empty format: callers read nullopt as a refusal, so an attachment has to yield
    // a value.
    return ExportFiles::Format{};
}

// Views the bytes without copying them, so the array must outlive the view and stay unchanged
// meanwhile.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

// The cap on a whole file's size. It applies at look-up as well as at reading, so a file whose
// stated size exceeds it is not found in the first place.
qint64 ExportFiles::max_bytes(Kind kind)
{
    switch (kind) {
    case Kind::IMAGE:
        return MAX_IMAGE_BYTES;
    case Kind::AUDIO:
        return MAX_AUDIO_BYTES;
    case Kind::ATTACHMENT:
        break;
    }
    return MAX_ATTACHMENT_BYTES;
}

// The allowance for nested archives held inflated grows with the outer archive's size, up to
// MAX_HELD_BYTES. A negative size counts as zero and leaves just the fixed part.
qint64 ExportFiles::held_bytes_allowed(qint64 archive_size)
{
    return std::min(MAX_HELD_BYTES,
                    std::max<qint64>(archive_size, 0) * 2 + HELD_BYTES_BEYOND_TWICE_THE_ARCHIVE);
}

ExportFiles::ExportFiles(QString export_path)
    : m_export_paths{export_path}, m_export_path(std::move(export_path))
{}

ExportFiles::ExportFiles(const QStringList& export_paths)
    : m_export_paths(export_paths),
      m_export_path(export_paths.isEmpty() ? QString() : export_paths.front())
{}

ExportFiles::~ExportFiles()
{
    // A nested archive reads through the one it lies in: last opened, first closed.
    while (!m_archives.empty())
        m_archives.pop_back();
}

std::optional<ExportFiles::Found> ExportFiles::find(Kind kind, std::string_view file_id)
{
    const Resolved* resolved = _resolve(kind, file_id);
    if (resolved == nullptr)
        return std::nullopt;
    // What follows the ID is reported only after a "-": for the ID "file-ab", "file-ab-cat.png"
    // leaves "cat.png", while "file-ab.png" leaves an empty string.
    std::string_view rest = std::string_view(resolved->file->base_name).substr(file_id.size());
    if (rest.starts_with('-'))
        rest.remove_prefix(1);
    else
        rest = {};
    return Found{resolved->format, std::string(rest)};
}

std::optional<ExportFiles::Content> ExportFiles::read(Kind kind, std::string_view file_id)
{
    const Resolved* resolved = _resolve(kind, file_id);
    if (resolved == nullptr)
        return std::nullopt;
    // The file may have changed since it was found: its bytes are checked again.
    const qint64 cap = max_bytes(kind);
    // Asking for one byte beyond the cap makes the stream run to the file's end: a file of exactly
    // `cap` bytes gets one more read, which returns nothing, and a longer one is refused instead
    // of being cut off unnoticed.
    std::optional<QByteArray> bytes = _read(*resolved->file, cap + 1, cap);
    if (!bytes)
        return std::nullopt;
    // The format returned is that of the bytes just read, which may differ from the one remembered
    // at look-up.
    const auto format = recognise(kind, view(*bytes));
    if (!format)
        return std::nullopt;
    return Content{std::move(*bytes), *format};
}

// Streams the file to `destination` without holding it whole. A false result can come after part
// of the file was written, for instance when a later chunk fails, so the caller must then discard
// what the destination got.
bool ExportFiles::copy(Kind kind, std::string_view file_id, QIODevice& destination)
{
    const Resolved* resolved = _resolve(kind, file_id);
    if (resolved == nullptr)
        return false;
    const auto write = [&destination](const char* data, qint64 size) {
        return destination.write(data, size) == size;
    };
    // The first bytes are held back until they prove the kind again: the file
    // may have changed since it was found.
    const auto head_size = static_cast<qsizetype>(signature_size(kind));
    QByteArray head;
    bool confirmed = head_size == 0;
    const qint64 cap = max_bytes(kind);
    const Outcome outcome =
        _stream(*resolved->file, cap + 1, cap, [&](const char* data, qint64 size) {
            if (confirmed)
                return write(data, size);
            // A chunk may be shorter than the signature, so the head gathers chunks until it is
            // long enough. Once recognised it goes out whole, with any bytes beyond the signature,
            // and later chunks are written directly.
            head.append(data, static_cast<qsizetype>(size));
            if (head.size() < head_size)
                return true;
            confirmed = recognise(kind, view(head)).has_value();
            return confirmed && write(head.constData(), head.size());
        });
    if (outcome != Outcome::READ)
        return false;
    // Reached unconfirmed only by a file shorter than the signature size, which is judged by what
    // there is: a 44-byte WAV file never fills the 64 bytes wanted for audio, yet its first 12 are
    // enough.
    if (!confirmed)
        return recognise(kind, view(head)) && write(head.constData(), head.size());
    return true;
}

// Returns nullptr both for a malformed ID and for one without a fitting file. The result points
// into the look-up's own cache, and its `file` into m_files, which must therefore not change once
// _list_files() has run.
const ExportFiles::Resolved* ExportFiles::_resolve(Kind kind, std::string_view file_id)
{
    // Only an ID proper can name a file: it never holds a "/" or a ".".
    if (!MessageImages::is_file_id(file_id))
        return nullptr;
    // One cache per kind, because a file that is refused as an image may still do as an
    // attachment.
    auto& resolved_of_kind = m_resolved[static_cast<std::size_t>(kind)];
    if (const auto known = resolved_of_kind.find(file_id); known != resolved_of_kind.end())
        return known->second ? &*known->second : nullptr;
    if (!m_listed)
        _list_files();

    // Of several files with the ID (a stray copy beside an image, say), the
    // first whose first bytes are what the kind needs: of the earliest source,
    // and within one by name.
    std::vector<const File*> candidates;
    // In a list sorted by name, the names that begin with the ID lie side by side, starting at the
    // first name not less than it. The loop ends at the first other name, and names_file() drops
    // longer IDs among them.
    auto candidate =
        std::lower_bound(m_files.begin(), m_files.end(), file_id,
                         [](const File& file, std::string_view id) { return file.base_name < id; });
    for (; candidate != m_files.end() && candidate->base_name.starts_with(file_id); ++candidate)
        if (names_file(candidate->base_name, file_id))
            candidates.push_back(&*candidate);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const File* a, const File* b) { return a->source < b->source; });
    std::optional<Resolved> resolved;
    for (const File* file : candidates) {
        // Only the signature is read, but the cap is held against the whole file's size, so a file
        // that is too long gives way to the next candidate. For an attachment no bytes are wanted,
        // yet the file still has to open and fit the cap.
        const auto head = _read(*file, static_cast<qint64>(signature_size(kind)), max_bytes(kind));
        const auto format = head ? recognise(kind, view(*head)) : std::nullopt;
        if (format) {
            resolved = Resolved{file, *format};
            break;
        }
    }
    // A miss is stored too, as an empty entry, so that asking again costs no further reads.
    const auto entry = resolved_of_kind.emplace(std::string(file_id), resolved).first;
    return entry->second ? &*entry->second : nullptr;
}

std::optional<QString> ExportFiles::original_name(Kind kind, std::string_view file_id)
{
    const Resolved* resolved = _resolve(kind, file_id);
    if (resolved == nullptr)
        return std::nullopt;
    // The map may name a file by its path in the export or by its base name alone; the path is
    // more exact and is tried first.
    auto named = m_original_names.find(resolved->file->name);
    if (named == m_original_names.end())
        named = m_original_names.find(resolved->file->base_name);
    if (named == m_original_names.end())
        return std::nullopt;
    // Only the last component: a name from the map never names a folder.
    std::string_view name = named->second;
    // Without a separator, npos + 1 wraps to 0 and the name stays whole. "docs/a.pdf" becomes
    // "a.pdf", and "docs/" becomes empty, which counts as no name.
    name = name.substr(name.find_last_of("/\\") + 1);
    if (name.empty())
        return std::nullopt;
    return SafeFileName::of(name);
}

void ExportFiles::_list_files()
{
    m_listed = true;
    for (const QString& path : m_export_paths) {
        if (ExportArchiveReader::is_zip_path(path))
            _add_zip_file(path);
        else
            _add_folder(path);
    }
    // Runs after every source has been added, because _read_name_map() works out a source's index
    // from its address in m_sources.
    for (const Source& source : m_sources)
        _read_name_map(source);
    // By name, which the look-up's binary search needs; among files of the
    // same name, those of the earlier source, and of one source the root
    // files first.
    std::stable_sort(m_files.begin(), m_files.end(), [](const File& a, const File& b) {
        if (a.base_name != b.base_name)
            return a.base_name < b.base_name;
        if (a.source != b.source)
            return a.source < b.source;
        // A name as long as its base name has no folder in front of it.
        const bool a_at_root = a.name.size() == a.base_name.size();
        const bool b_at_root = b.name.size() == b.base_name.size();
        return a_at_root && !b_at_root;
    });
}

void ExportFiles::_add_zip_file(const QString& path)
{
    ZipArchive* root = nullptr;
    try {
        m_archives.push_back(ZipArchive::open_file(path));
        // Points at the archive itself rather than at its slot in m_archives, so it stays valid as
        // nested archives are added behind it.
        root = m_archives.back().get();
    } catch (const ExportLoadError&) {
        return; // an archive that cannot be read holds no files
    }
    // The outer archive becomes a source before its nested ones, so its own files win over theirs.
    _add_archive(*root);
    std::vector<std::string> names;
    try {
        names = ExportArchiveReader::nested_archive_names(*root);
    } catch (const ExportLoadError&) {
        return; // its load fails as well; its root's files still count
    }
    // The parts first, then the files archives, each in the parts' order.
    // What they may hold inflated is taken in that order too.
    const qint64 allowed =
        std::min(held_bytes_allowed(QFileInfo(path).size()), MAX_HELD_BYTES - m_held_bytes);
    qint64 held = 0;
    std::vector<std::unique_ptr<ZipArchive>> files_archives;
    for (const std::string& name : names) {
        try {
            // Each nested archive may take what the earlier ones left: with 100 bytes allowed and
            // 30 held, the next gets 70. One that cannot be opened is passed over and adds nothing
            // to the count.
            auto nested = ZipArchive::open_nested(*root, *root->find(name),
                                                  static_cast<std::uint64_t>(allowed - held));
            held += static_cast<qint64>(nested->held_bytes());
            if (ExportArchiveReader::holds_export(*nested)) {
                m_archives.push_back(std::move(nested));
                _add_archive(*m_archives.back());
            } else {
                // Set aside until every part is a source, which gives the parts the lower indexes
                // and with them precedence.
                files_archives.push_back(std::move(nested));
            }
        } catch (const ExportLoadError&) {
            continue;
        }
    }
    for (std::unique_ptr<ZipArchive>& nested : files_archives) {
        m_archives.push_back(std::move(nested));
        _add_archive(*m_archives.back());
    }
    m_held_bytes += held;
}

void ExportFiles::_add_archive(ZipArchive& archive)
{
    // The index that the new source is about to get. It is added even when no file qualifies,
    // since it may still hold a name map.
    const std::size_t source = m_sources.size();
    m_sources.push_back({&archive, QString()});
    for (const ZipArchive::Member& member : archive.members()) {
        const auto base = base_name_of_member(member.name);
        if (base && may_hold_file_id(*base))
            m_files.push_back({std::string(*base), member.name, source, member.index});
    }
}

void ExportFiles::_add_folder(const QString& json_path)
{
    // Canonical, because _stream_folder_file() compares a file's resolved path with this one. A
    // folder that does not exist gives an empty path and adds no source.
    const QString canonical = QFileInfo(QFileInfo(json_path).absolutePath()).canonicalFilePath();
    if (canonical.isEmpty())
        return;
    const std::size_t source = m_sources.size();
    m_sources.push_back({nullptr, canonical});
    const QDir folder(canonical);
    // Names are stored relative to the folder, as in "sub/file-1.png", the same shape as an
    // archive member's name, so sorting and the name map treat both sorts of source alike. The
    // member index has no meaning here and is 0.
    const auto add_files = [&](const QDir& directory, const QString& prefix) {
        const QStringList names = directory.entryList({u"file-*"_s, u"file_*"_s}, QDir::Files);
        for (const QString& name : names) {
            const QByteArray base = name.toUtf8();
            m_files.push_back(
                {base.toStdString(), (prefix + name).toUtf8().toStdString(), source, 0});
        }
    };
    add_files(folder, QString());
    // One level down, as in archives. A linked sub-folder may be listed too, but its files are
    // refused on reading when the link leads out of the folder.
    for (const QString& sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        add_files(QDir(folder.filePath(sub)), sub + u'/');
}

// Adds a source's map of stored to original names, if it has one. `source` must be an element of
// m_sources itself, not a copy, as its address yields the index. A map that is missing, too long
// or not a JSON object is ignored.
void ExportFiles::_read_name_map(const Source& source)
{
    File map_file{std::string(NAME_MAP_FILE), std::string(NAME_MAP_FILE),
                  static_cast<std::size_t>(&source - m_sources.data()), 0};
    if (source.archive != nullptr) {
        const ZipArchive::Member* member = source.archive->find(NAME_MAP_FILE);
        if (member == nullptr)
            return;
        map_file.member_index = member->index;
    }
    const std::optional<QByteArray> bytes =
        _read(map_file, MAX_NAME_MAP_BYTES + 1, MAX_NAME_MAP_BYTES);
    if (!bytes)
        return;
    boost::system::error_code error;
    boost::json::parse_options options;
    // Deeper nesting is a parse error, which discards the whole map.
    options.max_depth = 8;
    const boost::json::value map = boost::json::parse(view(*bytes), error, {}, options);
    const boost::json::object* names = error ? nullptr : map.if_object();
    if (names == nullptr)
        return;
    // emplace() leaves an existing entry alone, so the earliest source to name a file decides.
    // Values other than strings are skipped.
    for (const auto& [stored, original] : *names)
        if (const boost::json::string* text = original.if_string())
            m_original_names.emplace(std::string(stored), std::string(text->data(), text->size()));
}

// Returns up to `wanted` bytes from the file's start, while `cap` limits the size of the whole
// file. A file shorter than `wanted` is no failure; after a real one, the bytes gathered so far
// are dropped.
std::optional<QByteArray> ExportFiles::_read(const File& file, qint64 wanted, qint64 cap)
{
    QByteArray bytes;
    const Outcome outcome = _stream(file, wanted, cap, [&bytes](const char* data, qint64 size) {
        bytes.append(data, static_cast<qsizetype>(size));
        return true;
    });
    if (outcome != Outcome::READ)
        return std::nullopt;
    return bytes;
}

// Passes the file to `sink` in order, in pieces of 1 to CHUNK_BYTES bytes, until `wanted` bytes or
// the file's end, either of which is READ. A sink that returns false ends the stream as FAILED.
// The sink may already have received bytes when the outcome is not READ.
ExportFiles::Outcome ExportFiles::_stream(const File& file, qint64 wanted, qint64 cap,
                                          const Sink& sink)
{
    return m_sources[file.source].archive != nullptr ? _stream_member(file, wanted, cap, sink)
                                                     : _stream_folder_file(file, wanted, cap, sink);
}

ExportFiles::Outcome ExportFiles::_stream_member(const File& file, qint64 wanted, qint64 cap,
                                                 const Sink& sink)
{
    ZipArchive& archive = *m_sources[file.source].archive;
    const ZipArchive::Member member{file.name, file.member_index};
    const std::optional<std::uint64_t> size = archive.declared_size(member);
    if (!size)
        return Outcome::FAILED;
    // Refuses by the stated size before anything is inflated.
    if (*size > static_cast<std::uint64_t>(cap))
        return Outcome::TOO_LONG;
    char buffer[CHUNK_BYTES];
    qint64 total = 0;
    try {
        const std::unique_ptr<ChunkSource> source = archive.open_member_on_demand(member);
        // If each read fills its chunk, 150000 wanted bytes arrive as 65536, 65536 and 18928. A
        // look-up that wants only a signature stops after those few bytes, before the check at the
        // member's end unless the member is that short.
        while (total < wanted) {
            const auto chunk =
                static_cast<std::size_t>(std::min<qint64>(CHUNK_BYTES, wanted - total));
            // The CRC-32 is checked when a read reaches the member's end.
            const auto count = static_cast<qint64>(source->read(buffer, chunk));
            if (count == 0)
                break;
            total += count;
            // Reading a whole file stops one byte past the cap: a longer file
            // is refused even when its stated size lies.
            if (total > cap)
                return Outcome::TOO_LONG;
            if (!sink(buffer, count))
                return Outcome::FAILED;
        }
    } catch (const ExportLoadError&) {
        return Outcome::FAILED;
    }
    return Outcome::READ;
}

ExportFiles::Outcome ExportFiles::_stream_folder_file(const File& file, qint64 wanted, qint64 cap,
                                                      const Sink& sink)
{
    const QString& folder = m_sources[file.source].folder;
    if (folder.isEmpty())
        return Outcome::FAILED;
    // The real path, links resolved, must stay inside the folder.
    const QString real =
        QFileInfo(folder + u'/' + QString::fromStdString(file.name)).canonicalFilePath();
    // The path is empty when the file no longer exists. The slash after the folder matters:
    // without it, "/data/export-2/file-1" would pass as lying inside "/data/export".
    if (real.isEmpty() || !real.startsWith(folder + u'/') || !QFileInfo(real).isFile())
        return Outcome::FAILED;
    QFile input(real);
    if (!input.open(QIODevice::ReadOnly))
        return Outcome::FAILED;
    if (input.size() > cap)
        return Outcome::TOO_LONG;
    char buffer[CHUNK_BYTES];
    qint64 total = 0;
    while (total < wanted) {
        const qint64 count = input.read(buffer, std::min<qint64>(CHUNK_BYTES, wanted - total));
        if (count < 0)
            return Outcome::FAILED;
        if (count == 0)
            break;
        total += count;
        // The size was checked on opening, but the file may grow while it is being read.
        if (total > cap)
            return Outcome::TOO_LONG;
        if (!sink(buffer, count))
            return Outcome::FAILED;
    }
    return Outcome::READ;
}
