#pragma once

#include <QProcess>
#include <QString>

// An X server of the test's own (Xvfb, with the screen of the suite's), on a
// display number that the server picks. On the suite's shared server the
// other tests' windows open where the program's does, and the server gives
// nothing for a part of a window that another one covers; here the
// program's windows are the only ones.
class PrivateXServer final
{
public:
    // Starts the server and waits until it takes connections.
    PrivateXServer();
    ~PrivateXServer();
    Q_DISABLE_COPY_MOVE(PrivateXServer)

    // ":N" once the server takes connections; empty when it did not start.
    QString display() const { return m_display; }
    // Why it did not start.
    QString error() const { return m_error; }

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};
