/*
 * Runs Xvfb as a child process for as long as the object lives. The constructor blocks until the
 * server has printed its display number, and leaves either the display or the error text filled
 * in; it does not throw, so a caller has to look at the display.
 */
#include "PrivateXServer.h"

#include <QDeadlineTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int START_TIMEOUT_MS = 60000;

} // namespace

PrivateXServer::PrivateXServer()
{
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: the server chooses a free display and writes its number
    // there once it accepts connections.
    m_server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1600x1200x24"_s,
                               u"-nolisten"_s, u"tcp"_s});
    if (!m_server.waitForStarted()) {
        m_error = u"Xvfb did not start: "_s + m_server.errorString();
        return;
    }
    const QDeadlineTimer deadline(START_TIMEOUT_MS);
    // A whole line is awaited, as the number could arrive in pieces; a server that exits early
    // ends the wait before the deadline.
    while (!m_server.canReadLine()) {
        if (deadline.hasExpired() || m_server.state() != QProcess::Running) {
            m_error = u"Xvfb gave no display: "_s +
                      QString::fromLocal8Bit(m_server.readAllStandardError());
            return;
        }
        m_server.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    bool number = false;
    const QByteArray line = m_server.readLine().trimmed();
    line.toUInt(&number);
    if (!number) {
        m_error = u"Xvfb gave no display number: "_s + QString::fromLocal8Bit(line);
        return;
    }
    // The line "99" becomes ":99".
    m_display = u':' + QString::fromLatin1(line);
}

PrivateXServer::~PrivateXServer()
{
    if (m_server.state() == QProcess::NotRunning) {
        return;
    }
    m_server.terminate();
    // Killed only when it ignores the polite request.
    if (!m_server.waitForFinished(START_TIMEOUT_MS)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}
