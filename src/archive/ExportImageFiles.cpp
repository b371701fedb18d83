#include "ExportImageFiles.h"

#include "ExportArchiveReader.h"
#include "MessageImages.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

// Reading a whole file stops one byte past the cap: a longer file is refused
// even when its stated size lies.
constexpr qint64 WHOLE_FILE = ExportImageFiles::MAX_IMAGE_BYTES + 1;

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

} // namespace

ExportImageFiles::ExportImageFiles(QString export_path) : m_export_path(std::move(export_path)) {}

ExportImageFiles::~ExportImageFiles()
{
    if (m_archive != nullptr)
        zip_discard(m_archive);
}

std::optional<ImageFormat> ExportImageFiles::find(std::string_view file_id)
{
    const Resolved* resolved = _resolve(file_id);
    if (resolved == nullptr)
        return std::nullopt;
    return resolved->format;
}

std::optional<ExportImageFiles::Image> ExportImageFiles::read(std::string_view file_id)
{
    const Resolved* resolved = _resolve(file_id);
    if (resolved == nullptr)
        return std::nullopt;
    // The file may have changed since it was found: its bytes are checked again.
    std::optional<QByteArray> bytes = _read(*resolved->file, WHOLE_FILE);
    if (!bytes)
        return std::nullopt;
    const auto format = ImageFormat::recognise(std::string_view(bytes->constData(), bytes->size()));
    if (!format)
        return std::nullopt;
    return Image{std::move(*bytes), *format};
}

const ExportImageFiles::Resolved* ExportImageFiles::_resolve(std::string_view file_id)
{
    // Only an ID proper can name a file: it never holds a "/" or a ".".
    if (!MessageImages::is_file_id(file_id))
        return nullptr;
    if (const auto known = m_resolved.find(file_id); known != m_resolved.end())
        return known->second ? &*known->second : nullptr;
    if (!m_listed)
        _list_files();

    // Of several files with the ID (a stray copy beside the image, say), the
    // first whose first bytes are an image's.
    std::optional<Resolved> resolved;
    auto candidate =
        std::lower_bound(m_files.begin(), m_files.end(), file_id,
                         [](const File& file, std::string_view id) { return file.base_name < id; });
    for (; candidate != m_files.end() && candidate->base_name.starts_with(file_id); ++candidate) {
        if (!names_file(candidate->base_name, file_id))
            continue;
        const auto head = _read(*candidate, ImageFormat::SIGNATURE_SIZE);
        const auto format =
            head ? ImageFormat::recognise(std::string_view(head->constData(), head->size()))
                 : std::nullopt;
        if (format) {
            resolved = Resolved{&*candidate, *format};
            break;
        }
    }
    const auto entry = m_resolved.emplace(std::string(file_id), resolved).first;
    return entry->second ? &*entry->second : nullptr;
}

void ExportImageFiles::_list_files()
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

void ExportImageFiles::_list_archive()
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

void ExportImageFiles::_list_folder()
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

std::optional<QByteArray> ExportImageFiles::_read(const File& file, qint64 wanted)
{
    std::optional<QByteArray> bytes =
        m_archive != nullptr ? _read_member(file, wanted) : _read_folder_file(file, wanted);
    if (bytes && bytes->size() > MAX_IMAGE_BYTES)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> ExportImageFiles::_read_member(const File& file, qint64 wanted)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, file.member_index, ZIP_FL_ENC_RAW, &stat) != 0)
        return std::nullopt;
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(MAX_IMAGE_BYTES))
        return std::nullopt;
    zip_file_t* member = zip_fopen_index(m_archive, file.member_index, 0);
    if (member == nullptr)
        return std::nullopt;
    QByteArray bytes;
    char buffer[64 * 1024];
    bool failed = false;
    while (bytes.size() < wanted) {
        const auto chunk =
            static_cast<zip_uint64_t>(std::min<qint64>(sizeof buffer, wanted - bytes.size()));
        // libzip checks the CRC-32 when a read reaches the member's end.
        const zip_int64_t count = zip_fread(member, buffer, chunk);
        if (count < 0)
            failed = true;
        if (count <= 0)
            break;
        bytes.append(buffer, static_cast<qsizetype>(count));
    }
    zip_fclose(member);
    if (failed)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> ExportImageFiles::_read_folder_file(const File& file, qint64 wanted)
{
    if (m_folder.isEmpty())
        return std::nullopt;
    // The real path, links resolved, must stay inside the folder.
    const QString real =
        QFileInfo(m_folder + u'/' + QString::fromStdString(file.name)).canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(m_folder + u'/') || !QFileInfo(real).isFile())
        return std::nullopt;
    QFile input(real);
    if (!input.open(QIODevice::ReadOnly) || input.size() > MAX_IMAGE_BYTES)
        return std::nullopt;
    return input.read(wanted);
}
