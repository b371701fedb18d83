#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// Serves an unpacked MathJax 3 package over HTTP on the loopback interface,
// under the paths of a package CDN and with its Access-Control-Allow-Origin: *
// header, so that pages load "tex-mml-chtml.js" with crossorigin and integrity
// attributes (and MathJax its fonts) while the machine is offline. It keeps
// the paths asked for, so that a test can tell what the page loaded.
class LoopbackMathJaxServer final : public QObject
{
public:
    static constexpr const char* PACKAGE_PATH = "/npm/mathjax@3/";
    static constexpr const char* SCRIPT_FILE = "es5/tex-mml-chtml.js";

    // `package_dir` holds the package's files (es5/tex-mml-chtml.js, ...).
    explicit LoopbackMathJaxServer(const QString& package_dir) : m_package_dir(package_dir)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &LoopbackMathJaxServer::accept);
        m_server.listen(QHostAddress::LocalHost);
    }
    Q_DISABLE_COPY_MOVE(LoopbackMathJaxServer)

    bool is_ready() const { return m_server.isListening() && !script().isEmpty(); }

    QUrl script_url() const
    {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_server.serverPort());
        url.setPath(QLatin1StringView(PACKAGE_PATH) + QLatin1StringView(SCRIPT_FILE));
        return url;
    }

    // The subresource-integrity value of the script.
    QString integrity() const { return integrity_of(script()); }

    static QString integrity_of(const QByteArray& data)
    {
        return QStringLiteral("sha384-") +
               QString::fromLatin1(
                   QCryptographicHash::hash(data, QCryptographicHash::Sha384).toBase64());
    }

    // The path of every request so far, in the order they came.
    const QStringList& requested_paths() const { return m_requested_paths; }
    qsizetype script_requests() const { return m_requested_paths.count(script_url().path()); }

private:
    QByteArray script() const { return read(QLatin1StringView(SCRIPT_FILE)); }

    QByteArray read(const QString& relative_path) const
    {
        if (relative_path.contains(QStringLiteral("..")))
            return {};
        QFile file(QDir(m_package_dir).filePath(relative_path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QByteArray content_type(const QString& path)
    {
        if (path.endsWith(QStringLiteral(".js")))
            return "application/javascript";
        if (path.endsWith(QStringLiteral(".woff")))
            return "font/woff";
        return "application/octet-stream";
    }

    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    }

    void serve(QTcpSocket* socket)
    {
        QByteArray& request = m_partial_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> request_line = request.left(request.indexOf("\r\n")).split(' ');
        m_partial_requests.remove(socket);
        const QString path =
            request_line.size() > 1 ? QUrl(QString::fromLatin1(request_line[1])).path() : QString();
        m_requested_paths << path;
        const QString prefix = QLatin1StringView(PACKAGE_PATH);
        const QByteArray body =
            path.startsWith(prefix) ? read(path.mid(prefix.size())) : QByteArray();
        socket->write(body.isEmpty() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n");
        socket->write("Content-Type: " + content_type(path) +
                      "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n"
                      "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n");
        socket->write(body);
        socket->disconnectFromHost();
    }

    QString m_package_dir;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_partial_requests;
    QStringList m_requested_paths;
};
