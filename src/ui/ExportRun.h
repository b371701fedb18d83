#pragma once

#include <atomic>
#include <condition_variable>
#include <ConversationExport.h>
#include <ConversationRecord.h>
#include <functional>
#include <memory>
#include <mutex>
#include <QObject>

class QThread;

// One export of the window's list, written on a thread of its own so that
// the window stays usable: the worker reads its own copy of the record
// handles, which keep their documents alive whatever the window loads
// meanwhile, and touches no widget. Its notices reach the GUI thread as
// queued calls and are dropped once the run is deleted.
class ExportRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportRun)

public:
    // What writes the export: ConversationExport::write() unless replaced.
    using Writer = std::function<ConversationExport::Outcome(
        const ConversationExport& conversation_export, const ConversationList& conversations,
        const ConversationExport::ProgressSink& progress,
        const ConversationExport::StopCheck& stopped, QString* error)>;

    ExportRun(ConversationExport::Settings settings, ConversationList conversations,
              QObject* parent = nullptr, Writer writer = {});
    // Stops the export (what it wrote is removed) and waits for its thread.
    ~ExportRun() override;

    void start();
    // Asks the export to stop before its next file; `finished` follows.
    void stop();

    const ConversationExport::Settings& settings() const { return m_export.settings(); }
    qsizetype conversation_count() const { return static_cast<qsizetype>(m_conversations.size()); }

signals:
    // A whole number from 0 to 100, each value once.
    void progressed(int percent);
    // The last notice; `error` is empty when the folder was written.
    void finished(ConversationExport::Outcome outcome, const QString& error);

private:
    void _work();
    void _report_percent(int percent);
    void _percent_shown(int percent);

    const ConversationExport m_export;
    const ConversationList m_conversations;
    const Writer m_writer;
    std::atomic<bool> m_stop_requested{false};
    // The worker waits for each percent to be shown before it writes on:
    // the bar never runs behind the folder, and a Cancel clicked at a value
    // takes effect before the next file is written.
    std::mutex m_shown_mutex;
    std::condition_variable m_shown_changed;
    int m_shown_percent = -1;
    std::unique_ptr<QThread> m_thread;
};
