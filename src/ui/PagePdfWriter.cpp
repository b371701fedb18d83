#include "PagePdfWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

using namespace Qt::StringLiterals;

namespace {

// Whether the document at the given address is finished: "other" while the
// page still shows another document, "finished" once it is, else what it
// waits for. Lazy images are asked for at once: nothing scrolls them into
// view. A page without MathJax's own object (no formulas to typeset, or its
// script failed) after the load event will typeset nothing.
const auto FINISHED_SCRIPT = uR"js((function (address) {
    if (location.href !== address)
        return 'other';
    if (document.readyState !== 'complete')
        return 'loading';
    for (const image of document.images) {
        if (image.loading === 'lazy')
            image.loading = 'eager';
    }
    if (window.MathJax && MathJax.version && window.vellumine_typeset_whole !== true)
        return 'typesetting';
    if (document.fonts.status !== 'loaded')
        return 'fonts';
    for (const image of document.images) {
        if (!image.complete)
            return 'images';
    }
    return 'finished';
})(%1))js"_s;

QString js_string(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

PagePdfWriter::PagePdfWriter(QWebEnginePage* page, QObject* parent, int wait_limit_ms)
    : QObject(parent), m_page(page), m_wait_limit_ms(wait_limit_ms)
{
    m_poll.setInterval(POLL_INTERVAL_MS);
    connect(&m_poll, &QTimer::timeout, this, &PagePdfWriter::_poll);
    // Neither a dead page nor one that goes elsewhere answers a question or
    // prints; waiting for them would keep the writer busy for good.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (is_writing())
            _finish(u"The page stopped before the PDF was written."_s);
    });
    connect(m_page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& loading) {
                if (loading.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                    _on_load_started(loading.url());
            });
    connect(m_page, &QWebEnginePage::pdfPrintingFinished, this,
            [this](const QString& file_path, bool success) {
                if (!m_printing || file_path != m_file_path)
                    return;
                m_printing = false;
                _finish(success ? QString()
                                : u"The PDF could not be written to %1."_s.arg(file_path));
            });
}

bool PagePdfWriter::write(const QUrl& address, const QString& file_path, const QPageLayout& layout)
{
    if (is_writing() || file_path.isEmpty())
        return false;
    ++m_writing;
    m_address = address;
    m_file_path = file_path;
    m_layout = layout;
    m_waiting.start();
    m_poll.start();
    _poll();
    return true;
}

void PagePdfWriter::_on_load_started(const QUrl& address)
{
    // The page asked for may be loading still when the file is asked for.
    if (is_writing() && address != m_address)
        _finish(u"Another page was shown before the PDF was written."_s);
}

void PagePdfWriter::_poll()
{
    if (!is_writing())
        return;
    // An answer or a PDF that never comes (the page torn down mid-call) is
    // only noticed here.
    if (m_printing) {
        if (m_waiting.hasExpired(m_wait_limit_ms))
            _finish(u"The PDF was not written in time."_s);
        return;
    }
    // One question at a time: a busy page answers late, and the answers
    // would pile up.
    if (m_asking) {
        if (m_asked.hasExpired(m_wait_limit_ms))
            _finish(u"The page did not answer in time; no PDF was written."_s);
        return;
    }
    m_asking = true;
    m_asked.start();
    const QPointer<PagePdfWriter> self(this);
    const quint64 writing = m_writing;
    m_page->runJavaScript(FINISHED_SCRIPT.arg(js_string(m_address.toString(QUrl::FullyEncoded))),
                          [self, writing](const QVariant& state) {
                              if (self)
                                  self->_on_answer(writing, state.toString());
                          });
}

void PagePdfWriter::_on_answer(quint64 writing, const QString& answer)
{
    // An answer about an earlier file's page, asked before it finished:
    // the question of this one may still be open.
    if (writing != m_writing)
        return;
    m_asking = false;
    if (!is_writing() || m_printing)
        return;
    if (answer == u"finished"_s)
        _print();
    else if (answer == u"other"_s && m_page->url() != m_address)
        _finish(u"Another page was shown before the PDF was written."_s);
    else if (m_waiting.hasExpired(m_wait_limit_ms))
        _print();
}

void PagePdfWriter::_print()
{
    // The poll goes on, to give up on a PDF that never comes.
    m_waiting.start();
    m_printing = true;
    m_page->printToPdf(m_file_path, m_layout);
}

void PagePdfWriter::_finish(const QString& error)
{
    m_poll.stop();
    m_asking = false;
    m_printing = false;
    const QString file_path = m_file_path;
    m_file_path.clear();
    m_address.clear();
    Q_EMIT finished(file_path, error);
}
