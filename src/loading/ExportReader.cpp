#include "ExportReader.h"

#include "ConversationSelector.h"
#include "ExportArchiveReader.h"
#include "ExportLoadError.h"
#include "ExportText.h"
#include "JsonDocumentParser.h"
#include "ParallelArrayParser.h"
#include "ZipArchive.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

class FileChunkSource final : public ChunkSource
{
public:
    FileChunkSource(QFile& file, QString path) : m_file(file), m_path(std::move(path)) {}

    std::size_t read(char* buffer, std::size_t capacity) override
    {
        const qint64 count = m_file.read(buffer, static_cast<qint64>(capacity));
        if (count < 0)
            throw ExportLoadError::described(
                QStringLiteral("cannot read %1: %2").arg(m_path, m_file.errorString()));
        return static_cast<std::size_t>(count);
    }

private:
    QFile& m_file;
    QString m_path;
};

ExportDocumentPtr parse_source(ChunkSource& source, const QString& name,
                               const StopRequest& should_stop)
{
    auto document = std::make_shared<ExportDocument>();
    JsonDocumentParser parser(document->storage(), name);
    document->root = parser.parse(source, should_stop);
    return document;
}

// The document that the parallel parse makes of `text`, or nullptr when the
// whole-text parse has to read it (anything but a plain array, or a fault).
// A failed attempt's memory is gone by the time this returns.
ExportDocumentPtr parse_in_parallel(ExportText& text,
                                    const ParallelArrayParser::ReadRange& read_range,
                                    const StopRequest& should_stop)
{
    auto document = std::make_shared<ExportDocument>();
    if (!ParallelArrayParser::parse(text, read_range, *document, should_stop))
        return nullptr;
    return document;
}

std::unique_ptr<ExportText> text_of_size(qint64 size)
{
    if (size <= 0)
        return nullptr;
    try {
        return std::make_unique<ExportText>(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        // The whole-text parse needs less room at once, and reports it if
        // that is still too much.
        return nullptr;
    }
}

// A regular file is read by the parsing threads, each piece with pread(),
// which leaves the file's position at the start for a whole-text parse that
// may follow.
ExportDocumentPtr parse_file_in_parallel(QFile& file, const StopRequest& should_stop)
{
    const int descriptor = file.handle();
    if (file.isSequential() || descriptor < 0)
        return nullptr;
    const qint64 size = file.size();
    const std::unique_ptr<ExportText> text = text_of_size(size);
    if (text == nullptr)
        return nullptr;
    const auto read_range = [descriptor](char* into, std::size_t offset, std::size_t count) {
        while (count > 0) {
            const ssize_t got = ::pread(descriptor, into, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false; // a read error or a file cut short: read again whole
            into += got;
            offset += static_cast<std::size_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    };
    ExportDocumentPtr document = parse_in_parallel(*text, read_range, should_stop);
    // A file that grew while it was read is read again whole.
    char more = 0;
    if (document != nullptr && ::pread(descriptor, &more, 1, static_cast<off_t>(size)) != 0)
        return nullptr;
    return document;
}

ExportDocumentPtr parse_bytes_in_parallel(std::string_view bytes)
{
    const std::unique_ptr<ExportText> text = text_of_size(static_cast<qint64>(bytes.size()));
    if (text == nullptr)
        return nullptr;
    // A copy: the repair of surrogate escapes writes into the text.
    std::memcpy(text->data(), bytes.data(), bytes.size());
    return parse_in_parallel(*text, {}, {});
}

} // namespace

void ExportReader::open_json_file(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ExportLoadError::described(
            QStringLiteral("cannot open %1: %2").arg(file.fileName(), file.errorString()));
}

ExportDocumentPtr ExportReader::parse_json_file(QFile& file, const StopRequest& should_stop,
                                                Parsing parsing)
{
    if (parsing == Parsing::PARALLEL)
        if (ExportDocumentPtr document = parse_file_in_parallel(file, should_stop))
            return document;
    FileChunkSource source(file, file.fileName());
    return parse_source(source, QFileInfo(file.fileName()).fileName(), should_stop);
}

ExportDocumentPtr ExportReader::parse_archive(ZipArchive& archive, const StopRequest& should_stop,
                                              Parsing parsing)
{
    return ExportArchiveReader::read(archive, should_stop, parsing);
}

SelectedConversations ExportReader::select(const ExportDocumentPtr& document,
                                           const StopRequest& should_stop)
{
    return ConversationSelector::select(document, should_stop);
}

ExportReadResult ExportReader::finish(const ExportDocumentPtr& document,
                                      const StopRequest& should_stop)
{
    SelectedConversations selected = ConversationSelector::select(document, should_stop);
    ExportReadResult result;
    result.conversations = std::move(selected.conversations);
    result.single_object = selected.single_object;
    return result;
}

QString ExportReader::describe_current_exception()
{
    try {
        throw;
    } catch (const ExportLoadError& error) {
        return error.message();
    } catch (const std::bad_alloc&) {
        return ExportLoadError::described(QStringLiteral("not enough memory to read the file"))
            .message();
    } catch (const std::exception& error) {
        return ExportLoadError::described(QString::fromLocal8Bit(error.what())).message();
    } catch (...) {
        return ExportLoadError::described(QStringLiteral("unexpected failure")).message();
    }
}

namespace {

template <typename Load> ExportReadResult guarded(Load&& load)
{
    ExportReadResult result;
    try {
        return load();
    } catch (const ExportLoadInterrupted&) {
        result.interrupted = true;
    } catch (...) {
        result.error = ExportReader::describe_current_exception();
    }
    return result;
}

} // namespace

ExportReadResult ExportReader::read_file(const QString& path, const StopRequest& should_stop,
                                         Parsing parsing)
{
    return guarded([&] {
        if (ExportArchiveReader::is_zip_path(path)) {
            const auto archive = ZipArchive::open_file(path);
            return finish(parse_archive(*archive, should_stop, parsing), should_stop);
        }
        QFile file(path);
        open_json_file(file);
        return finish(parse_json_file(file, should_stop, parsing), should_stop);
    });
}

ExportReadResult ExportReader::read_json_bytes(std::string_view bytes, Parsing parsing)
{
    return guarded([&] {
        if (parsing == Parsing::PARALLEL)
            if (ExportDocumentPtr document = parse_bytes_in_parallel(bytes))
                return finish(document, {});
        MemoryChunkSource source(bytes.data(), bytes.size());
        return finish(parse_source(source, QStringLiteral("the data"), {}), {});
    });
}

ExportReadResult ExportReader::read_zip_bytes(std::string_view bytes, Parsing parsing)
{
    return guarded([&] {
        const auto archive = ZipArchive::open_bytes(bytes);
        return finish(parse_archive(*archive, {}, parsing), {});
    });
}

ExportReadResult ExportReader::read_files(const QStringList& paths, const StopRequest& should_stop,
                                          Parsing parsing)
{
    if (paths.size() == 1)
        return read_file(paths.front(), should_stop, parsing);
    ExportReadResult merged;
    for (const QString& path : paths) {
        ExportReadResult one = read_file(path, should_stop, parsing);
        if (!one.ok())
            return one;
        merged.conversations.insert(merged.conversations.end(), one.conversations.begin(),
                                    one.conversations.end());
    }
    return merged;
}
