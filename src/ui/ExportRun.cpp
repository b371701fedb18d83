#include "ExportRun.h"

#include <QThread>

ExportRun::ExportRun(ConversationExport::Settings settings, ConversationList conversations,
                     QObject* parent)
    : QObject(parent), m_export(std::move(settings)), m_conversations(std::move(conversations))
{}

ExportRun::~ExportRun()
{
    if (!m_thread)
        return;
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
    m_shown_changed.notify_all();
}

void ExportRun::_work()
{
    const ConversationExport::Form form = m_export.settings().form;
    const qsizetype total = ConversationExport::step_count(form, conversation_count());
    int last_percent = 0;
    QString error;
    const ConversationExport::Outcome outcome = m_export.write(
        m_conversations,
        [&](qsizetype done) {
            const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
            if (percent == last_percent)
                return;
            last_percent = percent;
            _report_percent(percent);
        },
        [this] { return m_stop_requested.load(); }, &error);
    QMetaObject::invokeMethod(
        this, [this, outcome, error] { emit finished(outcome, error); }, Qt::QueuedConnection);
}

void ExportRun::_report_percent(int percent)
{
    QMetaObject::invokeMethod(
        this,
        [this, percent] {
            emit progressed(percent);
            _percent_shown(percent);
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_shown_mutex);
    m_shown_changed.wait(lock, [&] { return m_shown_percent >= percent || m_stop_requested; });
}

void ExportRun::_percent_shown(int percent)
{
    const std::lock_guard lock(m_shown_mutex);
    m_shown_percent = percent;
    m_shown_changed.notify_all();
}
