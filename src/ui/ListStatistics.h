#pragma once

#include <ConversationRecord.h>
#include <ExportStatistics.h>
#include <functional>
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
    // What takes the figures: StatisticsCalculator::calculate() unless
    // replaced.
    using Calculator = std::function<ExportStatistics(const ConversationList& conversations)>;

    explicit ListStatistics(QObject* parent = nullptr, Calculator calculate = {});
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
    // The figures of the request could not be taken (memory ran out, say):
    // `message` says why in one line. The next request tries again.
    void failed(const QString& message);

private:
    // What a calculation gives: the figures, or why there are none. An
    // exception stays on the pool's thread, since a future that carries one
    // counts as cancelled and throws it again from every wait.
    struct Calculation
    {
        std::optional<ExportStatistics> figures;
        QString error;
    };

    void _on_finished();

    const Calculator m_calculate;
    ConversationList m_records;
    std::optional<ExportStatistics> m_figures;
    QFutureWatcher<Calculation> m_watcher;
    // Counts resets, so that a calculation started before one is recognised.
    quint64 m_generation = 0;
    quint64 m_running_generation = 0;
    // Whether figures of m_running_generation have been asked for and not
    // yet handed over.
    bool m_pending = false;
};
