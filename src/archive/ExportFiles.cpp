#include "ExportFiles.h"

#include "AudioFormat.h"
#include "ExportArchiveReader.h"
#include "ImageFormat.h"
#include "MessageImages.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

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
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos)
        return std::nullopt;
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos)
        return name;
    const std::string_view folder = name.substr(0, slash);
    const std::string_view base = name.substr(slash + 1);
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
    return base_name.size() == file_id.size() || base_name[file_id.size()] == '-' ||
           base_name[file_id.size()] == '.';
}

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
    return ExportFiles::Format{};
}

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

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

ExportFiles::ExportFiles(QString export_path) : m_export_path(std::move(export_path)) {}

ExportFiles::ExportFiles(const QStringList& export_paths)
    : m_export_path(export_paths.isEmpty() ? QString() : export_paths.front())
{}

ExportFiles::~ExportFiles()
{
    if (m_archive != nullptr)
        zip_discard(m_archive);
}

std::optional<ExportFiles::Found> ExportFiles::find(Kind kind, std::string_view file_id)
{
    const Resolved* resolved = _resolve(kind, file_id);
    if (resolved == nullptr)
        return std::nullopt;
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
    std::optional<QByteArray> bytes = _read(*resolved->file, cap + 1, cap);
    if (!bytes)
        return std::nullopt;
    const auto format = recognise(kind, view(*bytes));
    if (!format)
        return std::nullopt;
    return Content{std::move(*bytes), *format};
}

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
            head.append(data, static_cast<qsizetype>(size));
            if (head.size() < head_size)
                return true;
            confirmed = recognise(kind, view(head)).has_value();
            return confirmed && write(head.constData(), head.size());
        });
    if (outcome != Outcome::READ)
        return false;
    if (!confirmed)
        return recognise(kind, view(head)) && write(head.constData(), head.size());
    return true;
}

const ExportFiles::Resolved* ExportFiles::_resolve(Kind kind, std::string_view file_id)
{
    // Only an ID proper can name a file: it never holds a "/" or a ".".
    if (!MessageImages::is_file_id(file_id))
        return nullptr;
    auto& resolved_of_kind = m_resolved[static_cast<std::size_t>(kind)];
    if (const auto known = resolved_of_kind.find(file_id); known != resolved_of_kind.end())
        return known->second ? &*known->second : nullptr;
    if (!m_listed)
        _list_files();

    // Of several files with the ID (a stray copy beside an image, say), the
    // first whose first bytes are what the kind needs.
    std::optional<Resolved> resolved;
    auto candidate =
        std::lower_bound(m_files.begin(), m_files.end(), file_id,
                         [](const File& file, std::string_view id) { return file.base_name < id; });
    for (; candidate != m_files.end() && candidate->base_name.starts_with(file_id); ++candidate) {
        if (!names_file(candidate->base_name, file_id))
            continue;
        const auto head =
            _read(*candidate, static_cast<qint64>(signature_size(kind)), max_bytes(kind));
        const auto format = head ? recognise(kind, view(*head)) : std::nullopt;
        if (format) {
            resolved = Resolved{&*candidate, *format};
            break;
        }
    }
    const auto entry = resolved_of_kind.emplace(std::string(file_id), resolved).first;
    return entry->second ? &*entry->second : nullptr;
}

void ExportFiles::_list_files()
{
    m_listed = true;
    if (ExportArchiveReader::is_zip_path(m_export_path))
        _list_archive();
    else
        _list_folder();
    // Root files first among files of the same name; otherwise by name, which
    // the look-up's binary search needs.
    std::stable_sort(m_files.begin(), m_files.end(), [](const File& a, const File& b) {
        if (a.base_name != b.base_name)
            return a.base_name < b.base_name;
        const bool a_at_root = a.name.size() == a.base_name.size();
        const bool b_at_root = b.name.size() == b.base_name.size();
        return a_at_root && !b_at_root;
    });
}

void ExportFiles::_list_archive()
{
    int error_code = 0;
    m_archive = zip_open(QFile::encodeName(m_export_path).constData(), ZIP_RDONLY, &error_code);
    if (m_archive == nullptr)
        return;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* stored = zip_get_name(m_archive, index, ZIP_FL_ENC_RAW);
        if (stored == nullptr)
            continue;
        const std::string_view name(stored);
        const auto base = base_name_of_member(name);
        if (base && may_hold_file_id(*base))
            m_files.push_back({std::string(*base), std::string(name), index});
    }
}

void ExportFiles::_list_folder()
{
    m_folder = QFileInfo(QFileInfo(m_export_path).absolutePath()).canonicalFilePath();
    if (m_folder.isEmpty())
        return;
    const QDir folder(m_folder);
    const auto add_files = [this](const QDir& directory, const QString& prefix) {
        const QStringList names = directory.entryList({u"file-*"_s, u"file_*"_s}, QDir::Files);
        for (const QString& name : names) {
            const QByteArray base = name.toUtf8();
            m_files.push_back({base.toStdString(), (prefix + name).toUtf8().toStdString(), 0});
        }
    };
    add_files(folder, QString());
    for (const QString& sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        add_files(QDir(folder.filePath(sub)), sub + u'/');
}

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

ExportFiles::Outcome ExportFiles::_stream(const File& file, qint64 wanted, qint64 cap,
                                          const Sink& sink)
{
    return m_archive != nullptr ? _stream_member(file, wanted, cap, sink)
                                : _stream_folder_file(file, wanted, cap, sink);
}

ExportFiles::Outcome ExportFiles::_stream_member(const File& file, qint64 wanted, qint64 cap,
                                                 const Sink& sink)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, file.member_index, ZIP_FL_ENC_RAW, &stat) != 0)
        return Outcome::FAILED;
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(cap))
        return Outcome::TOO_LONG;
    zip_file_t* member = zip_fopen_index(m_archive, file.member_index, 0);
    if (member == nullptr)
        return Outcome::FAILED;
    char buffer[CHUNK_BYTES];
    qint64 total = 0;
    Outcome outcome = Outcome::READ;
    while (total < wanted) {
        const auto chunk = static_cast<zip_uint64_t>(std::min<qint64>(CHUNK_BYTES, wanted - total));
        // libzip checks the CRC-32 when a read reaches the member's end.
        const zip_int64_t count = zip_fread(member, buffer, chunk);
        if (count < 0)
            outcome = Outcome::FAILED;
        if (count <= 0)
            break;
        total += count;
        // Reading a whole file stops one byte past the cap: a longer file is
        // refused even when its stated size lies.
        if (total > cap) {
            outcome = Outcome::TOO_LONG;
            break;
        }
        if (!sink(buffer, count)) {
            outcome = Outcome::FAILED;
            break;
        }
    }
    zip_fclose(member);
    return outcome;
}

ExportFiles::Outcome ExportFiles::_stream_folder_file(const File& file, qint64 wanted, qint64 cap,
                                                      const Sink& sink)
{
    if (m_folder.isEmpty())
        return Outcome::FAILED;
    // The real path, links resolved, must stay inside the folder.
    const QString real =
        QFileInfo(m_folder + u'/' + QString::fromStdString(file.name)).canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(m_folder + u'/') || !QFileInfo(real).isFile())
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
        if (total > cap)
            return Outcome::TOO_LONG;
        if (!sink(buffer, count))
            return Outcome::FAILED;
    }
    return Outcome::READ;
}
