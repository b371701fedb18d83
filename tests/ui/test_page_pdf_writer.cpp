// The PDF writer waits for the page to be finished, as the page says it is,
// and writes nothing once the view has moved on to another page. The pages
// are written by hand and stand in for MathJax: each says when it is
// typeset, after a delay of its own. Whatever becomes of the page (it never
// typesets, hangs, or its process dies) the writer finishes.

#include "ConversationPagePresenter.h"
#include "PagePdfWriter.h"
#include "PdfPageLayout.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <signal.h>

using namespace Qt::StringLiterals;
using namespace WebViewTesting;

namespace {

constexpr int PDF_TIMEOUT_MS = 60000;

// A page whose MathJax stand-in adds `late_text` and says it is typeset
// `delay_ms` after the load; with a negative delay it never does.
QString page_typeset_after(int delay_ms, const QString& late_text)
{
    QString page = u"<body><p>Shown at once</p><script>window.MathJax = {version: 'stand-in'};"_s;
    if (delay_ms >= 0) {
        page += u"window.addEventListener('load', function () { setTimeout(function () {"
                u" document.body.insertAdjacentHTML('beforeend', '<p>%1</p>');"
                u" window.vellumine_typeset_whole = true; }, %2); });"_s.arg(late_text)
                    .arg(delay_ms);
    }
    return page + u"</script></body>"_s;
}

// Its script runs on for good once the page has loaded, so that nothing the
// page is asked gets an answer.
const QString HANGING_PAGE =
    u"<body><p>Hanging</p><script>window.MathJax = {version: 'stand-in'};"
    u"window.addEventListener('load', function () { setTimeout(function () { for (;;) {} }, 0); });"
    u"</script></body>"_s;

// Short, so that giving up comes soon.
constexpr int SHORT_WAIT_LIMIT_MS = 1000;

// Ends the page's render process as a crash does.
bool kill_render_process(QWebEnginePage* page)
{
    const qint64 pid = page->renderProcessPid();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

QString pdf_text(const QString& path)
{
    QProcess process;
    process.start(u"pdftotext"_s, {path, u"-"_s});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestPagePdfWriter final : public QObject
{
    Q_OBJECT

public:
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void init();
    void cleanup();

    void writes_once_the_page_is_typeset_data();
    void writes_once_the_page_is_typeset();
    void another_page_shown_first_writes_nothing();
    void one_file_at_a_time();
    void page_never_typeset_is_written_as_it_stands();
    void page_that_stops_answering_fails_the_file();
    void page_whose_process_ends_fails_the_file();

private:
    std::unique_ptr<QWebEngineView> m_view;
    std::unique_ptr<ConversationPagePresenter> m_presenter;
    std::unique_ptr<PagePdfWriter> m_writer;
    QTemporaryDir m_dir;
};

void TestPagePdfWriter::init()
{
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("No pdftotext: scripts/install-dependencies.sh --tests installs poppler-utils");
    m_view = shown_conversation_view();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_presenter = std::make_unique<ConversationPagePresenter>(m_view.get());
    m_writer = std::make_unique<PagePdfWriter>(m_view->page());
}

void TestPagePdfWriter::cleanup()
{
    m_writer.reset();
    m_presenter.reset();
    m_view.reset();
}

void TestPagePdfWriter::writes_once_the_page_is_typeset_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    QTest::newRow("typeset a while after the load")
        << page_typeset_after(1500, u"Typeset at last"_s) << u"Typeset at last"_s;
    QTest::newRow("typeset right after the load")
        << page_typeset_after(0, u"Typeset at once"_s) << u"Typeset at once"_s;
    // Its script never ran (a missing copy, a refused integrity value).
    QTest::newRow("without MathJax")
        << u"<body><p>Nothing to typeset</p></body>"_s << u"Nothing to typeset"_s;
}

void TestPagePdfWriter::writes_once_the_page_is_typeset()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".pdf"_s);
    QSignalSpy finished(m_writer.get(), &PagePdfWriter::finished);
    // Asked for before the page has even loaded.
    QVERIFY(m_writer->write(m_presenter->show_page(page), path, PdfPageLayout::for_locale()));
    QVERIFY(m_writer->is_writing());
    QVERIFY(finished.wait(PDF_TIMEOUT_MS));
    QCOMPARE(finished.first().at(0).toString(), path);
    QCOMPARE(finished.first().at(1).toString(), QString());
    QVERIFY(!m_writer->is_writing());
    const QString text = pdf_text(path);
    QVERIFY2(text.contains(expected), qPrintable(text));
}

void TestPagePdfWriter::another_page_shown_first_writes_nothing()
{
    const QString path = m_dir.filePath(u"left.pdf"_s);
    QSignalSpy loaded(m_view->page(), &QWebEnginePage::loadFinished);
    const QUrl address = m_presenter->show_page(page_typeset_after(-1, QString()));
    QVERIFY(loaded.wait(PDF_TIMEOUT_MS));
    QSignalSpy finished(m_writer.get(), &PagePdfWriter::finished);
    QVERIFY(m_writer->write(address, path, PdfPageLayout::for_locale()));
    m_presenter->show_page(u"<body><p>Another page</p></body>"_s);
    QVERIFY(finished.wait(PDF_TIMEOUT_MS));
    QVERIFY(!finished.first().at(1).toString().isEmpty());
    QVERIFY(!QFileInfo::exists(path));
}

void TestPagePdfWriter::one_file_at_a_time()
{
    const QUrl address = m_presenter->show_page(page_typeset_after(500, u"Late"_s));
    QSignalSpy finished(m_writer.get(), &PagePdfWriter::finished);
    QVERIFY(m_writer->write(address, m_dir.filePath(u"first.pdf"_s), PdfPageLayout::for_locale()));
    QVERIFY(
        !m_writer->write(address, m_dir.filePath(u"second.pdf"_s), PdfPageLayout::for_locale()));
    QVERIFY(finished.wait(PDF_TIMEOUT_MS));
    QCOMPARE(finished.count(), 1);
    QVERIFY(QFileInfo::exists(m_dir.filePath(u"first.pdf"_s)));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(u"second.pdf"_s)));
}

void TestPagePdfWriter::page_never_typeset_is_written_as_it_stands()
{
    const QString path = m_dir.filePath(u"as-it-stands.pdf"_s);
    PagePdfWriter writer(m_view->page(), nullptr, SHORT_WAIT_LIMIT_MS);
    QSignalSpy finished(&writer, &PagePdfWriter::finished);
    QVERIFY(writer.write(m_presenter->show_page(page_typeset_after(-1, QString())), path,
                         PdfPageLayout::for_locale()));
    QVERIFY(finished.wait(PDF_TIMEOUT_MS));
    QCOMPARE(finished.first().at(1).toString(), QString());
    QVERIFY(pdf_text(path).contains(u"Shown at once"_s));
}

void TestPagePdfWriter::page_that_stops_answering_fails_the_file()
{
    const QString path = m_dir.filePath(u"hanging.pdf"_s);
    PagePdfWriter writer(m_view->page(), nullptr, SHORT_WAIT_LIMIT_MS);
    QSignalSpy finished(&writer, &PagePdfWriter::finished);
    QVERIFY(writer.write(m_presenter->show_page(HANGING_PAGE), path, PdfPageLayout::for_locale()));
    QVERIFY(finished.wait(PDF_TIMEOUT_MS));
    const QString error = finished.first().at(1).toString();
    // The file is given up while still asking, or while printing a page
    // that cannot print: which comes first is the page's business.
    QVERIFY(!error.isEmpty());
    QVERIFY(!writer.is_writing());
    QVERIFY(!QFileInfo::exists(path));
    // The next test's page gets a process that answers.
    QVERIFY(kill_render_process(m_view->page()));
}

void TestPagePdfWriter::page_whose_process_ends_fails_the_file()
{
    const QString path = m_dir.filePath(u"ended.pdf"_s);
    QSignalSpy loaded(m_view->page(), &QWebEnginePage::loadFinished);
    const QUrl address = m_presenter->show_page(page_typeset_after(-1, QString()));
    QVERIFY(loaded.wait(PDF_TIMEOUT_MS));
    QSignalSpy finished(m_writer.get(), &PagePdfWriter::finished);
    QVERIFY(m_writer->write(address, path, PdfPageLayout::for_locale()));
    QVERIFY(kill_render_process(m_view->page()));
    QVERIFY(finished.wait(PDF_TIMEOUT_MS));
    QCOMPARE(finished.first().at(1).toString(), u"The page stopped before the PDF was written."_s);
    QVERIFY(!m_writer->is_writing());
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_MAIN(TestPagePdfWriter)
#include "test_page_pdf_writer.moc"
