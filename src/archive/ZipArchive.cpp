#include "ZipArchive.h"

#include "Crc32.h"
#include "ExportLoadError.h"
#include "ExportText.h"
#include "PrefetchingChunkSource.h"

#include <libdeflate.h>
#include <new>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <unistd.h>
#include <zip.h>

namespace {

constexpr int MOST_HELPING_THREADS = 8;
// The room behind a text inflated in place: a little for the inflater's
// reads and writes by whole words, and what stored blocks add to their
// contents (5 bytes in 65,535), many times over.
constexpr zip_uint64_t IN_PLACE_MARGIN = zip_uint64_t{64} << 10;
constexpr zip_uint64_t IN_PLACE_MARGIN_SHARE = 64;

QString zip_error_text(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString zip_error_text(int code)
{
    // zip_fdopen reports a bare code, so a temporary error object is built around it. The text
    // belongs to that object and has to be copied before zip_error_fini() releases it.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = zip_error_text(&error);
    zip_error_fini(&error);
    return text;
}

ExportLoadError not_an_archive(const QString& name, const QString& reason)
{
    return ExportLoadError::described(
        QStringLiteral("%1 is not a readable ZIP archive (%2)").arg(name, reason));
}

QString qt_name(std::string_view name)
{
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

ExportLoadError inflates_past_size(const QString& name)
{
    return ExportLoadError::described(
        QStringLiteral("%1 holds more than its declared size (the archive is damaged)").arg(name));
}

// Refuses a member that would grow implausibly much, before any of it is inflated.
void check_plausible(const QString& name, const zip_stat_t& stat)
{
    if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE) ||
        stat.size <= ZipArchive::RATIO_FREE_BYTES)
        return;
    // More than MOST_PLAUSIBLE_RATIO times, without an overflow.
    if (stat.comp_size > (stat.size - 1) / ZipArchive::MOST_PLAUSIBLE_RATIO)
        return;
    const zip_uint64_t compressed = std::max<zip_uint64_t>(stat.comp_size, 1);
    throw ExportLoadError::described(
        QStringLiteral("%1 is not a plausible export: it would inflate %2 times")
            .arg(name, QString::number(stat.size / compressed)));
}

class ZipMemberSource final : public ChunkSource
{
public:
    ZipMemberSource(zip_file_t* file, QString name, zip_uint64_t declared_size)
        : m_file(file), m_name(std::move(name)), m_left(declared_size)
    {}
    ~ZipMemberSource() override { zip_fclose(m_file); }

    std::size_t read(char* buffer, std::size_t capacity) override
    {
        // libzip checks the CRC-32 when a read reaches the member's end, so
        // reading goes on until a read gives 0 bytes. One byte more than is
        // left is asked for, which shows a member that runs on without ever
        // inflating it further.
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<zip_uint64_t>(capacity, m_left + 1));
        const zip_int64_t count = zip_fread(m_file, buffer, wanted);
        if (count >= 0) {
            if (static_cast<zip_uint64_t>(count) > m_left)
                throw inflates_past_size(m_name);
            m_left -= static_cast<zip_uint64_t>(count);
            return static_cast<std::size_t>(count);
        }
        zip_error_t* error = zip_file_get_error(m_file);
        if (zip_error_code_zip(error) == ZIP_ER_CRC)
            throw ExportLoadError::described(
                QStringLiteral(
                    "the CRC-32 of %1 does not match its contents (the archive is damaged)")
                    .arg(m_name));
        throw ExportLoadError::described(QStringLiteral("cannot read %1 from the archive: %2")
                                             .arg(m_name, zip_error_text(error)));
    }

private:
    zip_file_t* m_file;
    QString m_name;
    zip_uint64_t m_left;
};

zip_stat_t stat_of(zip_t* archive, const ZipArchive::Member& member)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, member.index, ZIP_FL_ENC_RAW, &stat) != 0)
        throw ExportLoadError::described(
            QStringLiteral("cannot read %1 from the archive: %2")
                .arg(qt_name(member.name), zip_error_text(zip_get_error(archive))));
    return stat;
}

} // namespace

ZipArchive::ZipArchive(zip* archive, std::unique_ptr<ExportText> owned_bytes)
    : m_archive(archive), m_owned_bytes(std::move(owned_bytes))
{
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    m_members.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        if (const char* name = zip_get_name(m_archive, index, ZIP_FL_ENC_RAW))
            m_members.push_back({std::string(name), index});
    }
}

ZipArchive::~ZipArchive()
{
    // Opened read-only: nothing to write back.
    zip_discard(m_archive);
}

std::unique_ptr<ZipArchive> ZipArchive::open_file(const QString& path)
{
    // Opening through QFile first gives the same message for a missing or
    // unreadable file as a JSON file gets.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ExportLoadError::described(
            QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    // The archive needs a descriptor that outlives `file`, which closes its own when this function
    // ends.
    const int descriptor = ::dup(file.handle());
    if (descriptor < 0)
        throw ExportLoadError::described(QStringLiteral("cannot open %1").arg(path));
    int error_code = 0;
    zip_t* archive = zip_fdopen(descriptor, ZIP_CHECKCONS, &error_code);
    if (archive == nullptr) {
        // zip_fdopen takes the descriptor only on success. Closed through
        // QFile: libQt6WebEngineCore exports a close() of its own, and a
        // direct call would make a program that links it only as needed
        // (vellumine-cli) load the web engine for this one symbol.
        QFile descriptor_file;
        descriptor_file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        throw not_an_archive(QFileInfo(path).fileName(), zip_error_text(error_code));
    }
    return std::unique_ptr<ZipArchive>(new ZipArchive(archive));
}

std::unique_ptr<ZipArchive> ZipArchive::open_bytes(std::string_view bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays the caller's.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        const QString reason = zip_error_text(&error);
        zip_error_fini(&error);
        throw not_an_archive(QStringLiteral("the data"), reason);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        // The archive takes over the source only when opening succeeds, so here it still has to be
        // freed.
        zip_source_free(source);
        const QString reason = zip_error_text(&error);
        zip_error_fini(&error);
        throw not_an_archive(QStringLiteral("the data"), reason);
    }
    zip_error_fini(&error);
    return std::unique_ptr<ZipArchive>(new ZipArchive(archive));
}

const ZipArchive::Member* ZipArchive::find(std::string_view name) const
{
    // The pointer given back leads into m_members, so it is good only while the archive lives.
    for (const Member& member : m_members)
        if (member.name == name)
            return &member;
    return nullptr;
}

std::unique_ptr<ChunkSource> ZipArchive::open_member(const Member& member)
{
    // Inflating runs ahead on a helper thread while the reader parses.
    return std::make_unique<PrefetchingChunkSource>(_open_member(member));
}

std::unique_ptr<ChunkSource> ZipArchive::open_member_on_demand(const Member& member)
{
    return _open_member(member);
}

std::unique_ptr<ChunkSource> ZipArchive::_open_member(const Member& member)
{
    const QString name = qt_name(member.name);
    const zip_stat_t stat = stat_of(m_archive, member);
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        throw ExportLoadError::described(
            QStringLiteral("%1 is encrypted, which is not supported").arg(name));
    if ((stat.valid & ZIP_STAT_COMP_METHOD) &&
        !zip_compression_method_supported(stat.comp_method, 0))
        throw ExportLoadError::described(
            QStringLiteral("%1 is compressed with method %2, which is not supported")
                .arg(name, QString::number(stat.comp_method)));
    check_plausible(name, stat);
    zip_file_t* file = zip_fopen_index(m_archive, member.index, 0);
    if (file == nullptr)
        throw ExportLoadError::described(QStringLiteral("cannot read %1 from the archive: %2")
                                             .arg(name, zip_error_text(zip_get_error(m_archive))));
    // The central directory always states the size.
    const zip_uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    return std::make_unique<ZipMemberSource>(file, name, declared);
}

std::optional<std::uint64_t> ZipArchive::declared_size(const Member& member) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, member.index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return stat.size;
}

bool ZipArchive::holds_archive(const Member& member)
{
    // A local file header, or the end record of an empty archive.
    constexpr std::string_view LOCAL_HEADER("PK\x03\x04", 4);
    constexpr std::string_view EMPTY_ARCHIVE("PK\x05\x06", 4);
    zip_file_t* file = zip_fopen_index(m_archive, member.index, 0);
    if (file == nullptr)
        return false;
    char head[4];
    zip_int64_t got = 0;
    while (got < 4) {
        const zip_int64_t count = zip_fread(file, head + got, static_cast<zip_uint64_t>(4 - got));
        if (count <= 0)
            break;
        got += count;
    }
    zip_fclose(file);
    const std::string_view first(head, static_cast<std::size_t>(std::max<zip_int64_t>(got, 0)));
    return first == LOCAL_HEADER || first == EMPTY_ARCHIVE;
}

std::uint64_t ZipArchive::held_bytes() const
{
    return m_owned_bytes != nullptr ? m_owned_bytes->size() : 0;
}

std::unique_ptr<ZipArchive> ZipArchive::open_nested(ZipArchive& outer, const Member& member,
                                                    std::uint64_t most_bytes_held)
{
    const QString name = qt_name(member.name);
    const zip_stat_t stat = stat_of(outer.m_archive, member);
    constexpr zip_uint64_t NEEDED = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((stat.valid & NEEDED) != NEEDED)
        throw not_an_archive(name, QStringLiteral("its headers state no size"));
    if (stat.size > MAX_NESTED_ARCHIVE_BYTES)
        throw ExportLoadError::described(
            QStringLiteral("%1 is an archive of more than 4 GiB inside the archive, which is "
                           "not supported")
                .arg(name));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        throw ExportLoadError::described(
            QStringLiteral("%1 is encrypted, which is not supported").arg(name));
    check_plausible(name, stat);

    zip_error_t error;
    zip_error_init(&error);
    const auto fail = [&](zip_source_t* source) {
        if (source != nullptr)
            zip_source_free(source);
        const QString reason = zip_error_text(&error);
        zip_error_fini(&error);
        return not_an_archive(name, reason);
    };
    if (stat.comp_method == ZIP_CM_STORE) {
        if (stat.comp_size != stat.size)
            throw not_an_archive(name, QStringLiteral("its sizes disagree"));
        // A window onto the outer archive's bytes, which can seek as the
        // outer archive can; its own members carry their own CRC-32s.
        zip_source_t* window =
            zip_source_zip(outer.m_archive, outer.m_archive, member.index, 0, 0, -1);
        if (window == nullptr)
            throw not_an_archive(name, zip_error_text(zip_get_error(outer.m_archive)));
        zip_t* archive = zip_open_from_source(window, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (archive == nullptr)
            throw fail(window);
        zip_error_fini(&error);
        return std::unique_ptr<ZipArchive>(new ZipArchive(archive));
    }

    // libzip cannot seek in an inflating source: the archive is inflated into
    // memory first, exactly its declared size and with its CRC-32 checked; in
    // one go where that can be done, else piece by piece, which tells why not.
    if (stat.size == 0)
        throw not_an_archive(name, QStringLiteral("it is empty"));
    if (stat.size > most_bytes_held)
        throw ExportLoadError::described(
            QStringLiteral("%1 would take more memory to read than is left for it").arg(name));
    std::unique_ptr<ExportText> bytes = outer.inflate_member(member);
    if (bytes == nullptr) {
        try {
            bytes = std::make_unique<ExportText>(stat.size);
        } catch (const std::bad_alloc&) {
            throw ExportLoadError::described(
                QStringLiteral("not enough memory to read %1 from the archive").arg(name));
        }
        const std::unique_ptr<ChunkSource> source = outer._open_member(member);
        zip_uint64_t got = 0;
        while (got < stat.size) {
            const std::size_t count = source->read(
                bytes->data() + got,
                static_cast<std::size_t>(std::min<zip_uint64_t>(stat.size - got, 1 << 20)));
            if (count == 0)
                break;
            got += count;
        }
        char past_end = 0;
        // Reading on to the end checks the CRC-32, and that nothing follows.
        if (got != stat.size || source->read(&past_end, 1) != 0)
            throw not_an_archive(name, QStringLiteral("it holds fewer bytes than its headers say"));
    }
    zip_source_t* buffer = zip_source_buffer_create(bytes->data(), stat.size, 0, &error);
    if (buffer == nullptr)
        throw fail(nullptr);
    zip_t* archive = zip_open_from_source(buffer, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr)
        throw fail(buffer);
    zip_error_fini(&error);
    return std::unique_ptr<ZipArchive>(new ZipArchive(archive, std::move(bytes)));
}

std::unique_ptr<ExportText> ZipArchive::inflate_member(const Member& member)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t NEEDED =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(m_archive, member.index, ZIP_FL_ENC_RAW, &stat) != 0 ||
        (stat.valid & NEEDED) != NEEDED || stat.size == 0 ||
        ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE))
        return nullptr;
    // An implausible member is refused by open_member(), before any memory is taken.
    try {
        check_plausible(QString(), stat);
    } catch (const ExportLoadError&) {
        return nullptr;
    }
    if (stat.comp_method == ZIP_CM_STORE && stat.comp_size != stat.size)
        return nullptr;
    // A deflated member is inflated in place: its compressed bytes are read
    // into the end of the text's own mapping, and the inflater writes the
    // text from the front, so that the text and a copy of the compressed
    // bytes are never held side by side (a sixth of the text's size more
    // at the peak of a load). The compressed bytes are consumed from their
    // front while the text grows towards them; the text would only catch
    // up with bytes still to be read where the rest of the member inflates
    // to less than its compressed size, which the spare room behind the
    // text covers for a member of stored blocks. Should it catch up all
    // the same, the text comes out wrong, its CRC-32 fails and the caller
    // reads the member streamed.
    const bool deflated = stat.comp_method == ZIP_CM_DEFLATE;
    const zip_uint64_t spare =
        deflated ? IN_PLACE_MARGIN + stat.comp_size / IN_PLACE_MARGIN_SHARE : 0;
    std::unique_ptr<ExportText> text;
    try {
        text = std::make_unique<ExportText>(stat.size, spare);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (deflated && stat.comp_size > text->capacity())
        return nullptr;
    // A stored member's raw bytes are its contents.
    char* const raw = deflated ? text->data() + (text->capacity() - stat.comp_size) : text->data();
    // Making the pages resident and the CRC-32 take several threads; beyond
    // that many they gain little, the system's page allocator and the memory
    // being shared.
    const int threads = std::min(MOST_HELPING_THREADS, QThread::idealThreadCount());
    text->make_resident(threads);
    zip_file_t* file = zip_fopen_index(m_archive, member.index, ZIP_FL_COMPRESSED);
    if (file == nullptr)
        return nullptr;
    zip_uint64_t got = 0;
    while (got < stat.comp_size) {
        const zip_int64_t count = zip_fread(file, raw + got, stat.comp_size - got);
        if (count <= 0)
            break;
        got += static_cast<zip_uint64_t>(count);
    }
    zip_fclose(file);
    if (got != stat.comp_size)
        return nullptr;
    if (deflated) {
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        if (decompressor == nullptr)
            return nullptr;
        // Without a place for the actual size, anything but exactly the
        // archive's size fails.
        const libdeflate_result result = libdeflate_deflate_decompress(
            decompressor, raw, stat.comp_size, text->data(), stat.size, nullptr);
        libdeflate_free_decompressor(decompressor);
        text->release_spare();
        if (result != LIBDEFLATE_SUCCESS)
            return nullptr;
    }
    if (Crc32::of(text->data(), stat.size, threads) != stat.crc)
        return nullptr;
    return text;
}
