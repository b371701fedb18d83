#include "ExportReader.h"

#include "ConversationMerger.h"
#include "ConversationSelector.h"
#include "ExportArchiveReader.h"
#include "ExportLoadError.h"
#include "ExportText.h"
#include "ParallelArrayParser.h"
#include "RecordDocumentParser.h"
#include "SparseDocumentCopier.h"
#include "ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <unistd.h>

namespace {

// Feeds an open QFile to the streaming parser. It holds the file by reference, so the caller must
// keep the file alive and open for as long as the source is in use.
class FileChunkSource final : public ChunkSource
{
public:
    FileChunkSource(QFile& file, QString path) : m_file(file), m_path(std::move(path)) {}

    std::size_t read(char* buffer, std::size_t capacity) override
    {
        // QFile returns -1 on failure and 0 at the end of the file. The two must stay apart,
        // because the parser takes a count of 0 as the end of the text.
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

// The document that the parallel parse makes of `text`, or nullptr when the
// whole-text parse has to read it (anything but a plain array, or a fault).
// A failed attempt's memory is gone by the time this returns.
RecordDocumentPtr parse_in_parallel(ExportText& text,
                                    const ParallelArrayParser::ReadRange& read_range,
                                    const StopRequest& should_stop)
{
    auto document = std::make_shared<RecordDocument>();
    if (!RecordDocumentParser::parse_in_parallel(text, read_range, *document, should_stop,
                                                 ParallelArrayParser::Options()))
        return nullptr;
    return document;
}

// Returns null for a size of zero or less as well as for failed memory, so both cases go on to the
// streaming parse instead of ending the load.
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
RecordDocumentPtr parse_file_in_parallel(QFile& file, const StopRequest& should_stop)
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
    RecordDocumentPtr document = parse_in_parallel(*text, read_range, should_stop);
    // A file that grew while it was read is read again whole.
    char more = 0;
    if (document != nullptr && ::pread(descriptor, &more, 1, static_cast<off_t>(size)) != 0)
        return nullptr;
    return document;
}

} // namespace

void ExportReader::open_json_file(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ExportLoadError::described(
            QStringLiteral("cannot open %1: %2").arg(file.fileName(), file.errorString()));
}

RecordDocumentPtr ExportReader::parse_json_file(QFile& file, const StopRequest& should_stop,
                                                Parsing parsing)
{
    if (parsing == Parsing::PARALLEL)
        if (RecordDocumentPtr document = parse_file_in_parallel(file, should_stop))
            return document;
    FileChunkSource source(file, file.fileName());
    // The size only makes room for the records; a file that is not what it
    // says reads as it is.
    const qint64 size = file.isSequential() ? 0 : file.size();
    return RecordDocumentParser::parse(source, QFileInfo(file.fileName()).fileName(), should_stop,
                                       static_cast<std::size_t>(std::max<qint64>(size, 0)));
}

SelectedConversations ExportReader::select(const RecordDocumentPtr& document,
                                           const StopRequest& should_stop)
{
    return ConversationSelector::select(document, should_stop);
}

ExportReadResult ExportReader::finish(const std::vector<RecordDocumentPtr>& parts,
                                      const StopRequest& should_stop)
{
    SelectedConversations selected = select_parts(parts, should_stop);
    ExportReadResult result;
    result.conversations = std::move(selected.conversations);
    result.single_object = selected.single_object;
    return result;
}

QString ExportReader::describe_current_exception()
{
    // Rethrows the exception in flight so that its type can be sorted out in one place. Without an
    // active exception a bare throw ends the program. The std::bad_alloc handler has to stand
    // before the std::exception one, its base class, or the memory message would not be reached.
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

// The parser recurses once per level of nesting; a source read on a thread
// of its own gets the room that the loader's thread has.
constexpr uint SOURCE_STACK_SIZE = 64u * 1024u * 1024u;
constexpr std::size_t SOURCES_AT_ONCE = 3;

// Runs a load and returns its result, or a fresh one that carries just the failure and no
// conversations. The interruption has its own handler ahead of the general one, so that a
// requested stop is not reported as an error.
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

// How messages name part `index` of the `count` parts of `source` (a path,
// or nothing where the source is the only one).
QString part_name(const QString& source, std::size_t index, std::size_t count)
{
    if (count == 1)
        return source;
    const QString part = QStringLiteral("part %1").arg(index + 1);
    return source.isEmpty() ? part : source + QStringLiteral(", ") + part;
}

// Each part selected on its own, as it would be alone, for a merge: with the
// records that hold no text, which the merge weighs as copies too. A failing
// part of several is named.
std::vector<SelectedConversations> select_each(const std::vector<RecordDocumentPtr>& parts,
                                               const StopRequest& should_stop)
{
    std::vector<SelectedConversations> selected;
    selected.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        try {
            selected.push_back(
                ConversationSelector::select(parts[i], should_stop, TextlessRecords::REPORT));
        } catch (const ExportLoadError& error) {
            if (parts.size() == 1)
                throw;
            throw ExportLoadError::of_source(part_name({}, i, parts.size()), error.message());
        }
    }
    return selected;
}

// One source of several, read and selected; its failure kept for later, so
// that the first failing source in the user's order is the one reported.
struct SourceRead
{
    std::vector<RecordDocumentPtr> parts;
    std::vector<SelectedConversations> selected;
    QString error;
    bool interrupted = false;
};

SourceRead read_source(const QString& path, const StopRequest& should_stop,
                       ExportReader::Parsing parsing)
{
    SourceRead read;
    try {
        if (ExportArchiveReader::is_zip_path(path)) {
            const auto archive = ZipArchive::open_file(path);
            read.parts = ExportArchiveReader::read_parts(*archive, should_stop, parsing);
        } else {
            QFile file(path);
            ExportReader::open_json_file(file);
            read.parts.push_back(ExportReader::parse_json_file(file, should_stop, parsing));
        }
        read.selected = select_each(read.parts, should_stop);
    } catch (const ExportLoadInterrupted&) {
        read.interrupted = true;
    } catch (...) {
        read.error = ExportReader::describe_current_exception();
    }
    if (!read.error.isEmpty() || read.interrupted) {
        read.selected.clear();
        read.parts.clear();
    }
    return read;
}

// `sources[i]` selected from `documents[i]`.
ConversationList merged_conversations(std::vector<ConversationMerger::Source> sources,
                                      const std::vector<RecordDocumentPtr>& documents,
                                      const StopRequest& should_stop, ExportReader::Parsing parsing)
{
    ConversationMerger::Merged merged = ConversationMerger::merge(sources, should_stop);
    // The dropped copies go with the selections; sparse documents are copied
    // while every document is still at hand.
    sources.clear();
    SparseDocumentCopier::copy_sparse(merged.conversations, merged.sources, documents, parsing);
    return std::move(merged.conversations);
}

// The sources side by side, a few at a time: a source parses on all cores
// already, but inflating an archive and selecting the records run on one
// thread, and two such runs overlap well (two exports of 2,000 conversations
// read in about three quarters of the time that one after the other takes).
// More at once would only crowd the cores and hold more texts in memory.
std::vector<SourceRead> read_sources(const QStringList& paths, const StopRequest& should_stop,
                                     ExportReader::Parsing parsing)
{
    const auto count = static_cast<std::size_t>(paths.size());
    std::vector<SourceRead> reads(count);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_failed{count};
    auto read_in_turn = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            // A source after one that failed cannot change the outcome.
            const StopRequest stop = [&, i] {
                return first_failed.load() < i || (should_stop && should_stop());
            };
            reads[i] = read_source(paths[static_cast<qsizetype>(i)], stop, parsing);
            if (!reads[i].error.isEmpty() || reads[i].interrupted) {
                std::size_t failed = first_failed.load();
                while (i < failed && !first_failed.compare_exchange_weak(failed, i)) {
                }
            }
        }
    };
    std::vector<std::unique_ptr<QThread>> helpers;
    for (std::size_t i = 1; i < std::min(count, SOURCES_AT_ONCE); ++i) {
        helpers.emplace_back(QThread::create(read_in_turn));
        helpers.back()->setStackSize(SOURCE_STACK_SIZE);
        helpers.back()->start();
    }
    read_in_turn();
    for (const std::unique_ptr<QThread>& helper : helpers)
        helper->wait();
    return reads;
}

} // namespace

ExportReadResult ExportReader::read_file(const QString& path, const StopRequest& should_stop,
                                         Parsing parsing)
{
    return guarded([&] {
        if (ExportArchiveReader::is_zip_path(path)) {
            const auto archive = ZipArchive::open_file(path);
            return finish(ExportArchiveReader::read_parts(*archive, should_stop, parsing),
                          should_stop);
        }
        QFile file(path);
        open_json_file(file);
        return finish({parse_json_file(file, should_stop, parsing)}, should_stop);
    });
}

RecordDocumentPtr ExportReader::parse_json_bytes(std::string_view bytes, Parsing parsing)
{
    return RecordDocumentParser::parse_bytes(bytes, QStringLiteral("the data"), parsing);
}

ExportReadResult ExportReader::read_json_bytes(std::string_view bytes, Parsing parsing)
{
    return guarded([&] { return finish({parse_json_bytes(bytes, parsing)}, {}); });
}

ExportReadResult ExportReader::read_zip_bytes(std::string_view bytes, Parsing parsing)
{
    return guarded([&] {
        const auto archive = ZipArchive::open_bytes(bytes);
        return finish(ExportArchiveReader::read_parts(*archive, {}, parsing), {});
    });
}

QString ExportReader::error_naming(const QString& source, const QString& error)
{
    return ExportLoadError::of_source(source, error).message();
}

SelectedConversations ExportReader::select_parts(const std::vector<RecordDocumentPtr>& parts,
                                                 const StopRequest& should_stop)
{
    if (parts.size() == 1)
        return select(parts.front(), should_stop);
    std::vector<SelectedConversations> selected_parts = select_each(parts, should_stop);
    std::vector<ConversationMerger::Source> sources;
    for (std::size_t i = 0; i < parts.size(); ++i)
        sources.push_back({part_name({}, i, parts.size()), std::move(selected_parts[i])});
    SelectedConversations selected;
    selected.conversations =
        merged_conversations(std::move(sources), parts, should_stop, Parsing::PARALLEL);
    return selected;
}

ExportReadResult ExportReader::read_files(const QStringList& paths, const StopRequest& should_stop,
                                          Parsing parsing)
{
    if (paths.size() == 1)
        return read_file(paths.front(), should_stop, parsing);

    std::vector<SourceRead> reads = read_sources(paths, should_stop, parsing);
    ExportReadResult result;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const SourceRead& read = reads[i];
        if (read.interrupted) {
            result.interrupted = true;
            return result;
        }
        if (!read.error.isEmpty()) {
            result.error = error_naming(paths[static_cast<qsizetype>(i)], read.error);
            return result;
        }
    }
    return guarded([&] {
        std::vector<ConversationMerger::Source> sources;
        std::vector<RecordDocumentPtr> documents;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            SourceRead& read = reads[static_cast<std::size_t>(i)];
            for (std::size_t part = 0; part < read.parts.size(); ++part) {
                sources.push_back(
                    {part_name(paths[i], part, read.parts.size()), std::move(read.selected[part])});
                documents.push_back(std::move(read.parts[part]));
            }
        }
        reads.clear();
        ExportReadResult read;
        read.conversations =
            merged_conversations(std::move(sources), documents, should_stop, parsing);
        return read;
    });
}
