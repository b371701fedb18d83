/*
 * Shows progress as a single line on stderr that a carriage return redraws in place, and stays
 * silent when stderr is not a terminal. Drawing marks the line as open; finish(), which the
 * destructor also calls, ends it with a line break so that later output starts on its own line.
 */
#include "TerminalProgress.h"

#include <cstdio>
#include <unistd.h>

TerminalProgress::TerminalProgress(QString label, qsizetype total)
    : m_label(std::move(label)), m_total(total), m_enabled(isatty(STDERR_FILENO) == 1)
{}

TerminalProgress::~TerminalProgress()
{
    finish();
}

void TerminalProgress::advance_to(qsizetype done)
{
    if (!m_enabled || m_total <= 0)
        return;
    // Rounded down: 5 of 200 gives 2. The check above keeps a total of zero from being divided by.
    const int percent = static_cast<int>(done * 100 / m_total);
    // Redrawing only when the percentage moves keeps a run of thousands of
    // small files from spending its time on the terminal.
    if (percent == m_last_percent)
        return;
    m_last_percent = percent;
    const QByteArray line = QStringLiteral("\r%1 %2/%3 (%4%)")
                                .arg(m_label)
                                .arg(done)
                                .arg(m_total)
                                .arg(percent)
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    m_line_open = true;
}

void TerminalProgress::finish()
{
    // Makes a second call, such as the destructor's after an explicit one, print nothing.
    if (!m_line_open)
        return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    m_line_open = false;
}
