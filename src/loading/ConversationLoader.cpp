#include "ConversationLoader.h"

#include "ExportArchiveReader.h"
#include "ExportLoadError.h"
#include "ExportReader.h"
#include "ZipArchive.h"

#include <QFile>

namespace {

// The parser recurses once per level of nesting (down to the depth limit),
// and so does comparing nested array keys; this leaves ample room for both,
// also in builds with sanitizers.
constexpr uint LOADER_STACK_SIZE = 64u * 1024u * 1024u;

constexpr unsigned long PAUSE_AFTER_RECORD_MS = 10;

} // namespace

ConversationLoader::ConversationLoader(const QString& file_path)
    : ConversationLoader(QStringList{file_path})
{}

ConversationLoader::ConversationLoader(const QStringList& file_paths)
    : QThread(nullptr), file_path(file_paths.value(0)), file_paths(file_paths)
{
    qRegisterMetaType<ConversationRecord>();
    setStackSize(LOADER_STACK_SIZE);
}

void ConversationLoader::run()
{
    try {
        if (file_paths.size() != 1)
            _load_several();
        else if (ExportArchiveReader::is_zip_path(file_path))
            _load_from_zip();
        else
            _load_from_json();
    } catch (const ExportLoadInterrupted&) {
        // Stopped on request: nothing to report.
    } catch (...) {
        emit error_occurred(ExportReader::describe_current_exception());
    }
    emit loading_finished();
}

void ConversationLoader::_stop_if_requested() const
{
    if (isInterruptionRequested())
        throw ExportLoadInterrupted();
}

void ConversationLoader::_load_from_zip()
{
    // The archive stays open until every record has been sent.
    const auto archive = ZipArchive::open_file(file_path);
    const StopRequest should_stop = [this] { return isInterruptionRequested(); };
    // The parts go before the first record does: only the kept records'
    // documents stay while they are sent.
    const SelectedConversations selected = ExportReader::select_parts(
        ExportArchiveReader::read_parts(*archive, should_stop), should_stop);
    _send_conversations(selected);
}

void ConversationLoader::_load_from_json()
{
    // The file stays open until every record has been sent.
    QFile file(file_path);
    ExportReader::open_json_file(file);
    _process_conversations(
        ExportReader::parse_json_file(file, [this] { return isInterruptionRequested(); }));
}

void ConversationLoader::_load_several()
{
    // Each file is closed once read: the records live in their documents.
    ExportReadResult result =
        ExportReader::read_files(file_paths, [this] { return isInterruptionRequested(); });
    _stop_if_requested();
    if (!result.error.isEmpty()) {
        emit error_occurred(result.error);
        return;
    }
    SelectedConversations selected;
    selected.conversations = std::move(result.conversations);
    _send_conversations(selected);
}

void ConversationLoader::_process_conversations(const RecordDocumentPtr& document)
{
    // Everything that can fail happens here, before the first record goes out.
    _send_conversations(
        ExportReader::select(document, [this] { return isInterruptionRequested(); }));
}

void ConversationLoader::_send_conversations(const SelectedConversations& selected)
{
    _stop_if_requested();

    if (selected.single_object) {
        if (!selected.conversations.empty())
            emit conversation_loaded(selected.conversations.front());
        emit progress_updated(100);
        return;
    }
    const std::size_t count = selected.conversations.size();
    for (std::size_t i = 0; i < count; ++i) {
        _stop_if_requested();
        emit conversation_loaded(selected.conversations[i]);
        emit progress_updated(static_cast<int>((i + 1) * 100 / count));
        QThread::msleep(PAUSE_AFTER_RECORD_MS);
    }
}
