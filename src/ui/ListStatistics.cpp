#include "ListStatistics.h"

#include "CurrentException.h"

#include <QtConcurrent/QtConcurrentRun>
#include <StatisticsCalculator.h>

using namespace Qt::StringLiterals;

ListStatistics::ListStatistics(QObject* parent, Calculator calculate)
    : QObject(parent),
      m_calculate(calculate ? std::move(calculate) : Calculator(&StatisticsCalculator::calculate))
{
    connect(&m_watcher, &QFutureWatcher<Calculation>::finished, this,
            &ListStatistics::_on_finished);
}

ListStatistics::~ListStatistics()
{
    m_watcher.waitForFinished();
}

void ListStatistics::request(const ConversationList& conversations)
{
    if (m_figures) {
        emit ready(*m_figures);
        return;
    }
    // Figures on their way since the last reset come to this request too,
    // even when their calculation has ended and only its notice is due.
    if (m_pending && m_running_generation == m_generation)
        return;
    m_records = conversations;
    m_running_generation = m_generation;
    m_pending = true;
    // A calculation from before a reset may still run; watching the new one
    // in its place drops its result, and its own copy of the records keeps
    // what it reads alive until it ends.
    m_watcher.setFuture(QtConcurrent::run([calculate = m_calculate,
                                           records = m_records]() -> Calculation {
        try {
            return {calculate(records), {}};
        } catch (...) {
            return {std::nullopt,
                    u"The statistics could not be taken: %1."_s.arg(CurrentException::described())};
        }
    }));
}

void ListStatistics::reset()
{
    ++m_generation;
    m_figures.reset();
    m_records.clear();
}

void ListStatistics::_on_finished()
{
    if (m_running_generation != m_generation || m_watcher.isCanceled())
        return;
    m_pending = false;
    Calculation calculation = m_watcher.result();
    if (!calculation.figures) {
        m_records.clear();
        emit failed(calculation.error);
        return;
    }
    m_figures = std::move(calculation.figures);
    emit ready(*m_figures);
}
