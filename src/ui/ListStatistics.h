#pragma once

#include <ConversationRecord.h>
#include <ExportStatistics.h>
#include <optional>
#include <QFutureWatcher>
#include <QObject>

// The figures of the window's conversation list, taken on the thread pool so
// that the window stays responsive, and kept until the list changes. The
// calculation reads its own copy of the record handles, never the window's
// list, which the next load empties; it touches no widget.
class ListStatistics final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListStatistics)

public:
    explicit ListStatistics(QObject* parent = nullptr);
    // Waits for a calculation that is still running.
    ~ListStatistics() override;

    // Asks for the figures of `conversations`; `ready` follows on the GUI
    // thread, at once when they are known already. A request while the same
    // figures are being taken only waits for them.
    void request(const ConversationList& conversations);
    // The list has changed: the figures kept, and those still being taken,
    // are dropped.
    void reset();

    // The records the last figures were taken from, in list order (the
    // indexes of the figures point into them); empty after reset.
    const ConversationList& records() const { return m_records; }

signals:
    void ready(const ExportStatistics& statistics);

private:
    void _on_finished();

    ConversationList m_records;
    std::optional<ExportStatistics> m_figures;
    QFutureWatcher<ExportStatistics> m_watcher;
    // Counts resets, so that a calculation started before one is recognised.
    quint64 m_generation = 0;
    quint64 m_running_generation = 0;
    // Whether figures of m_running_generation have been asked for and not
    // yet handed over.
    bool m_pending = false;
};
