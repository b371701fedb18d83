#include "ExportReader.h"

#include "ConversationSelector.h"
#include "ExportArchiveReader.h"
#include "ExportLoadError.h"
#include "JsonDocumentParser.h"
#include "ZipArchive.h"

#include <new>
#include <QFile>
#include <QFileInfo>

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

} // namespace

bool ExportReader::is_zip_path(const QString& path)
{
    return path.endsWith(QLatin1StringView(".zip"), Qt::CaseSensitive);
}

void ExportReader::open_json_file(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ExportLoadError::described(
            QStringLiteral("cannot open %1: %2").arg(file.fileName(), file.errorString()));
}

ExportDocumentPtr ExportReader::parse_json_file(QFile& file, const StopRequest& should_stop)
{
    FileChunkSource source(file, file.fileName());
    return parse_source(source, QFileInfo(file.fileName()).fileName(), should_stop);
}

ExportDocumentPtr ExportReader::parse_archive(ZipArchive& archive, const StopRequest& should_stop)
{
    auto document = std::make_shared<ExportDocument>();
    ExportArchiveReader::read(archive, *document, should_stop);
    return document;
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

ExportReadResult ExportReader::read_file(const QString& path, const StopRequest& should_stop)
{
    return guarded([&] {
        if (is_zip_path(path)) {
            const auto archive = ZipArchive::open_file(path);
            return finish(parse_archive(*archive, should_stop), should_stop);
        }
        QFile file(path);
        open_json_file(file);
        return finish(parse_json_file(file, should_stop), should_stop);
    });
}

ExportReadResult ExportReader::read_json_bytes(std::string_view bytes)
{
    return guarded([&] {
        MemoryChunkSource source(bytes.data(), bytes.size());
        return finish(parse_source(source, QStringLiteral("the data"), {}), {});
    });
}

ExportReadResult ExportReader::read_zip_bytes(std::string_view bytes)
{
    return guarded([&] {
        const auto archive = ZipArchive::open_bytes(bytes);
        return finish(parse_archive(*archive, {}), {});
    });
}
