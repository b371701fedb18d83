/*
 * Runs one export on a worker thread and brings its progress and outcome back to the thread this
 * object lives in. _work() calls the writer with two callbacks: one turns finished steps into
 * percents, the other reads the stop flag. After queuing a new percent the worker sleeps until
 * _percent_shown() or stop() wakes it, so the object's thread has to keep its event loop running.
 */
#include "ExportRun.h"

#include "CurrentException.h"

#include <QThread>

using namespace Qt::StringLiterals;

ExportRun::ExportRun(ConversationExport::Settings settings, ConversationList conversations,
                     QObject* parent, Writer writer)
    : QObject(parent), m_export(std::move(settings)), m_conversations(std::move(conversations)),
      m_writer(writer
                   ? std::move(writer)
                   : [](const ConversationExport& conversation_export, const ConversationList& list,
                        const ConversationExport::ProgressSink& progress,
                        const ConversationExport::StopCheck& stopped, QString* error) {
                         return conversation_export.write(list, progress, stopped, error);
                     })
{}

ExportRun::~ExportRun()
{
    if (!m_thread)
        return;
    // Must come before the wait: the worker may be sleeping until a percent is shown, which this
    // thread cannot do while it blocks here.
    stop();
    m_thread->wait();
}

void ExportRun::start()
{
    m_thread.reset(QThread::create([this] { _work(); }));
    m_thread->start();
}

void ExportRun::stop()
{
    m_stop_requested = true;
    // A worker waiting for its percent to be shown goes on at once, to stop.
    const std::lock_guard lock(m_shown_mutex);
    // Holding the mutex keeps this from falling between the worker's test of the flag and its
    // sleep, where the wake-up would be lost.
    m_shown_changed.notify_all();
}

void ExportRun::_work()
{
    const ConversationExport::Form form = m_export.settings().form;
    const qsizetype total = ConversationExport::step_count(form, conversation_count());
    int last_percent = 0;
    QString error;
    ConversationExport::Outcome outcome = ConversationExport::Outcome::FAILED;
    // An exception would end the program from this thread. What the export
    // wrote until then stays, as after any other failure.
    try {
        outcome = m_writer(
            m_export, m_conversations,
            [&](qsizetype done) {
                // Rounded down: with 300 steps, the first two give 0, which equals the starting
                // value and is not reported, and the third gives 1.
                const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
                if (percent == last_percent)
                    return;
                last_percent = percent;
                _report_percent(percent);
            },
            [this] { return m_stop_requested.load(); }, &error);
    } catch (...) {
        outcome = ConversationExport::Outcome::FAILED;
        error = u"The export failed: %1."_s.arg(CurrentException::described());
    }
    // Queued from the same thread as the percents, so it arrives after them.
    QMetaObject::invokeMethod(
        this, [this, outcome, error] { emit finished(outcome, error); }, Qt::QueuedConnection);
}

void ExportRun::_report_percent(int percent)
{
    QMetaObject::invokeMethod(
        this,
        [this, percent] {
            // Directly connected slots run before the worker is released, so a stop() called in
            // one is seen before it writes on.
            emit progressed(percent);
            _percent_shown(percent);
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_shown_mutex);
    // The condition is tested before sleeping, so a percent shown before this point does not leave
    // the worker waiting.
    m_shown_changed.wait(lock, [&] { return m_shown_percent >= percent || m_stop_requested; });
}

void ExportRun::_percent_shown(int percent)
{
    const std::lock_guard lock(m_shown_mutex);
    m_shown_percent = percent;
    m_shown_changed.notify_all();
}
