#include "ConversationRenderer.h"
#include "MarkdownConverter.h"

#include <boost/json/value.hpp>
#include <memory>
#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString MATHJAX_FILE =
    QStringLiteral(VELLUMINE_TEST_DATA_DIR) + u"/mathjax/es5/tex-mml-chtml.js"_s;
constexpr QLatin1StringView SCRIPT_PATH{"/mathjax/es5/tex-mml-chtml.js"};

// Serves one script over HTTP on the loopback address to any origin, the
// way a public CDN answers anonymous cross-origin requests, and the MathJax
// files beside it; everything else is 404 (MathJax asks for its fonts, which
// the page can do without).
class LoopbackScriptServer final : public QObject
{
public:
    explicit LoopbackScriptServer(QByteArray script) : m_script(std::move(script))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    Q_DISABLE_COPY_MOVE(LoopbackScriptServer)

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString script_url() const
    {
        return u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(SCRIPT_PATH);
    }
    int script_requests() const { return m_script_requests; }

private:
    void answer(QTcpSocket* socket)
    {
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> request_line = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray path = request_line.size() >= 2 ? request_line[1] : QByteArray();
        const bool wanted = path == SCRIPT_PATH.latin1();
        // The extensions that MathJax loads from beside its script (the page asks for ui/safe.js).
        QFile extension(QStringLiteral(VELLUMINE_TEST_DATA_DIR) + QString::fromLatin1(path));
        const bool found = wanted || (path.startsWith("/mathjax/es5/") && !path.contains("..") &&
                                      extension.open(QIODevice::ReadOnly));
        const QByteArray body = wanted  ? m_script
                                : found ? extension.readAll()
                                        : QByteArray("not found");
        if (wanted)
            ++m_script_requests;
        socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                      "Content-Type: text/javascript\r\n"_ba +
                      "Access-Control-Allow-Origin: *\r\n"_ba + "Content-Length: "_ba +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"_ba + body);
        socket->disconnectFromHost();
        m_requests.remove(socket);
    }

    QTcpServer m_server;
    QByteArray m_script;
    QHash<QTcpSocket*, QByteArray> m_requests;
    int m_script_requests = 0;
};

class ConsoleRecordingPage final : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList messages;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override
    {
        messages << message;
    }
};

boost::json::value conversation_with_formulas()
{
    const boost::json::object message{
        {"author", {{"role", "assistant"}}},
        {"create_time", 1700000000},
        {"content",
         {{"content_type", "text"},
          {"parts", boost::json::array{"Einstein: \\(E = mc^2\\)\n\n\\[\\int_0^1 x\\,dx\\]"}}}}};
    return {{"mapping",
             {{"root", {{"id", "root"}, {"message", nullptr}, {"children", {"m"}}}},
              {"m",
               {{"id", "m"},
                {"parent", "root"},
                {"message", message},
                {"children", boost::json::array{}}}}}}};
}

QString sri_digest(const QByteArray& data)
{
    return u"sha384-"_s +
           QString::fromLatin1(
               QCryptographicHash::hash(data, QCryptographicHash::Sha384).toBase64());
}

// Evaluates `script` in `page` whenever polled; the result arrives later.
struct Evaluation
{
    std::shared_ptr<QVariant> result = std::make_shared<QVariant>();
    bool poll(QWebEnginePage& page, const QString& script) const
    {
        page.runJavaScript(script, [result = result](const QVariant& value) { *result = value; });
        return true;
    }
};

} // namespace

class TestMathJaxPage final : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        // Chromium refuses to run as root with its sandbox on.
        if (geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

private slots:
    void initTestCase();
    void default_integrity_is_that_of_mathjax_3_2_2();
    void matching_script_typesets_the_formulas();
    void script_that_does_not_match_is_not_run();

private:
    QByteArray m_script;
    MarkdownConverter m_converter;
};

void TestMathJaxPage::initTestCase()
{
    QFile file(MATHJAX_FILE);
    if (!file.open(QIODevice::ReadOnly))
        QSKIP(qPrintable(u"No MathJax copy at %1: run scripts/fetch-test-data.sh "
                         u"<build>/test-data first"_s.arg(MATHJAX_FILE)));
    m_script = file.readAll();
}

void TestMathJaxPage::default_integrity_is_that_of_mathjax_3_2_2()
{
    QCOMPARE(QString(ConversationRenderer::DEFAULT_INTEGRITY), sri_digest(m_script));
}

void TestMathJaxPage::matching_script_typesets_the_formulas()
{
    LoopbackScriptServer server(m_script);
    QVERIFY(server.listen());
    const ConversationRenderer renderer(m_converter, server.script_url(), sri_digest(m_script));

    QWebEngineView view;
    auto* page = new ConsoleRecordingPage(&view);
    view.setPage(page);
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    view.setHtml(renderer.render_conversation(conversation_with_formulas()));
    view.show();
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());

    const Evaluation typeset;
    QTRY_VERIFY_WITH_TIMEOUT(
        typeset.poll(*page, u"document.querySelectorAll('mjx-container').length"_s) &&
            typeset.result->toInt() == 2,
        30000);
    const Evaluation version;
    QTRY_COMPARE_WITH_TIMEOUT(
        (version.poll(*page, u"window.MathJax.version"_s), version.result->toString()), u"3.2.2"_s,
        10000);
    QCOMPARE(server.script_requests(), 1);
}

void TestMathJaxPage::script_that_does_not_match_is_not_run()
{
    LoopbackScriptServer server(m_script);
    QVERIFY(server.listen());
    const ConversationRenderer renderer(m_converter, server.script_url(),
                                        sri_digest(m_script + "\n"));

    QWebEngineView view;
    auto* page = new ConsoleRecordingPage(&view);
    view.setPage(page);
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    view.setHtml(renderer.render_conversation(conversation_with_formulas()));
    view.show();
    // An async script holds the load event back until it has run or failed,
    // so once the page has loaded the verdict on the script is in.
    QVERIFY(loaded.wait(30000));
    QVERIFY(loaded.first().first().toBool());
    QCOMPARE(server.script_requests(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(page->messages.cbegin(), page->messages.cend(),
                    [](const QString& message) { return message.contains(u"integrity"_s); }),
        10000);

    const Evaluation state;
    QTRY_COMPARE_WITH_TIMEOUT((state.poll(*page, QStringLiteral(R"js(
            [typeof window.MathJax.version,
             document.querySelectorAll('mjx-container').length,
             document.querySelector('.message-content').textContent.includes('$E = mc^2$'),
             document.querySelector('.message-content').textContent.includes('$$\\int_0^1 x,dx$$')
            ].join('|'))js")),
                               state.result->toString()),
                              u"undefined|0|true|true"_s, 10000);
}

QTEST_MAIN(TestMathJaxPage)
#include "test_mathjax_page.moc"
