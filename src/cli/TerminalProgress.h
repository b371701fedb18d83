#pragma once

#include <QString>

// A progress line on standard error for long runs. It writes only when
// standard error is a terminal, so scripts that capture or log standard error
// see error messages alone.
class TerminalProgress final
{
public:
    TerminalProgress(QString label, qsizetype total);
    ~TerminalProgress();
    Q_DISABLE_COPY_MOVE(TerminalProgress)

    void advance_to(qsizetype done);
    // Ends the line so that later messages start on a line of their own.
    void finish();

private:
    const QString m_label;
    const qsizetype m_total;
    const bool m_enabled;
    int m_last_percent = -1;
    bool m_line_open = false;
};
