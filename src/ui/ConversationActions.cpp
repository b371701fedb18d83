/*
 * Runs three actions on one conversation: save its page as a PDF, write it as a Markdown note, or
 * copy that note to the clipboard. Both file actions first get a path from the chooser, and an
 * empty path ends them silently. The Markdown actions work from the record alone and finish before
 * they return, while the PDF is printed from the view, so its conversation must be on show first
 * and its outcome arrives later through the writer's signal. What is on show is known from
 * page_shown and forget_shown, checked against the view's current address.
 */
#include "ConversationActions.h"

#include "ConversationNote.h"
#include "CurrentException.h"
#include "ExportMediaSchemeHandler.h"
#include "PagePdfWriter.h"
#include "PdfPageLayout.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

const QString PDF_CAPTION = u"Save as PDF"_s;
const QString MARKDOWN_CAPTION = u"Export as Markdown"_s;
constexpr QLatin1StringView PDF_SUFFIX{".pdf"};

} // namespace

// The PDF writer is given the page the view has at this moment, so the view needs its lasting page
// before this runs. As a child of this object, the writer is deleted with it.
ConversationActions::ConversationActions(QMainWindow* window, QWebEngineView* view,
                                         const ExportMediaSchemeHandler& media,
                                         ConversationShower show)
    : QObject(window), m_window(window), m_view(view), m_media(media), m_show(std::move(show)),
      m_pdf_writer(new PagePdfWriter(view->page(), this))
{
    // An empty result means that the user cancelled; callers rely on that.
    choose_save_path = [this](const QString& caption, const QString& suggested_path,
                              const QString& filter, QLatin1StringView suffix) {
        QFileDialog dialog(m_window, caption, suggested_path, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // A name typed without its suffix gets it, before the dialog asks
        // whether to replace a file of that name.
        dialog.setDefaultSuffix(QString(suffix).mid(1));
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        return dialog.selectedFiles().value(0);
    };
    connect(m_pdf_writer, &PagePdfWriter::finished, this, &ConversationActions::_on_pdf_finished);
}

ConversationActions::~ConversationActions() = default;

void ConversationActions::page_shown(const ConversationRecord& conversation, const QUrl& address)
{
    m_shown = conversation;
    m_shown_address = address;
}

void ConversationActions::forget_shown()
{
    m_shown.reset();
    m_shown_address.clear();
}

// Gives a copy, so the caller's record stays valid after forget_shown.
std::optional<ConversationRecord> ConversationActions::shown_conversation() const
{
    // The statistics page and the search's notice replace the page without
    // a conversation taking its place.
    if (!m_shown || m_view->url() != m_shown_address)
        return std::nullopt;
    return m_shown;
}

bool ConversationActions::is_writing_pdf() const
{
    return m_pdf_writer->is_writing();
}

void ConversationActions::add_to_menu(QMenu& menu, const ConversationRecord& conversation)
{
    // Queued: the menu has closed before a dialog opens. The record is
    // held by the action, so a load that empties the list meanwhile does
    // not take it away.
    QAction* pdf = menu.addAction(SAVE_AS_PDF.toString());
    // This state is fixed when the menu is built; save_as_pdf checks again when the queued call
    // arrives.
    pdf->setEnabled(!is_writing_pdf());
    connect(
        pdf, &QAction::triggered, this, [this, conversation] { save_as_pdf(conversation); },
        Qt::QueuedConnection);
    QAction* markdown = menu.addAction(EXPORT_AS_MARKDOWN.toString());
    connect(
        markdown, &QAction::triggered, this,
        [this, conversation] { export_as_markdown(conversation); }, Qt::QueuedConnection);
    QAction* copy = menu.addAction(COPY_AS_MARKDOWN.toString());
    connect(
        copy, &QAction::triggered, this, [this, conversation] { copy_as_markdown(conversation); },
        Qt::QueuedConnection);
}

void ConversationActions::save_as_pdf(const ConversationRecord& conversation)
{
    if (is_writing_pdf())
        return;
    const QString path = _choose(PDF_CAPTION, conversation, u"PDF Documents (*.pdf)"_s, PDF_SUFFIX);
    // An empty optional equals no record, so this also covers a view that shows no conversation at
    // all.
    if (path.isEmpty())
        return;
    // The PDF is the page as the reader sees it: another entry's page is
    // shown first, as a click on it shows it.
    if (shown_conversation() != conversation)
        m_show(conversation);
    // Passes only if m_show has led to page_shown, and the view has the new address, by the time
    // it returns. Without this check another page could be printed under the chosen name.
    if (shown_conversation() != conversation) {
        _fail(PDF_CAPTION, u"The conversation could not be shown."_s);
        return;
    }
    m_pdf_writer->write(m_shown_address, path, PdfPageLayout::for_locale());
    m_status_before_pdf = m_window->statusBar()->currentMessage();
    _report(u"Saving PDF to %1..."_s.arg(QDir::toNativeSeparators(path)));
}

void ConversationActions::_on_pdf_finished(const QString& file_path, const QString& error)
{
    if (error.isEmpty()) {
        _report(u"Saved PDF to %1"_s.arg(QDir::toNativeSeparators(file_path)));
    } else {
        // Nothing was saved: the status says again what it said before.
        _report(m_status_before_pdf);
        _fail(PDF_CAPTION, error);
    }
    // Emitted for both outcomes, and after a failure only once the user has closed the message
    // box.
    Q_EMIT pdf_finished(file_path, error);
}

void ConversationActions::export_as_markdown(const ConversationRecord& conversation)
{
    const QString path = _choose(MARKDOWN_CAPTION, conversation, u"Markdown Notes (*.md)"_s,
                                 ConversationNote::NOTE_SUFFIX);
    if (path.isEmpty())
        return;
    qsizetype copied = 0;
    QString error;
    bool written = false;
    // Called from the event loop, which an exception must not reach.
    try {
        // If this throws, `written` stays false, so an exception and a reported failure both end
        // in the box below.
        written =
            ConversationNote::write(conversation.value(), m_media.files(), path, &copied, &error);
    } catch (...) {
        error = u"The note could not be written: %1."_s.arg(CurrentException::described());
    }
    if (!written) {
        _fail(MARKDOWN_CAPTION, error);
        return;
    }
    QString message = u"Saved Markdown note to %1"_s.arg(QDir::toNativeSeparators(path));
    // With 1 file this adds "with 1 file beside it", with 3 "with 3 files beside it", and with 0
    // nothing.
    if (copied > 0)
        message += u" with %1 file%2 beside it"_s.arg(copied).arg(copied == 1 ? ""_L1 : "s"_L1);
    _report(message);
}

void ConversationActions::copy_as_markdown(const ConversationRecord& conversation)
{
    std::string text;
    try {
        text = ConversationNote::text_without_files(conversation.value());
    } catch (...) {
        _fail(COPY_AS_MARKDOWN.toString(),
              u"The note could not be made: %1."_s.arg(CurrentException::described()));
        return;
    }
    // Reached only once the whole text exists, so a failure leaves the clipboard as it was.
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    _report(u"Copied the conversation as Markdown"_s);
}

QString ConversationActions::_choose(const QString& caption, const ConversationRecord& conversation,
                                     const QString& filter, QLatin1StringView suffix)
{
    QString folder = m_last_folder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A remembered folder that has since been deleted leads here too, and so to the home folder,
    // not to Documents.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString suggested =
        QDir(folder).filePath(ConversationNote::file_name(conversation.value(), suffix));
    const QString path = choose_save_path(caption, suggested, filter, suffix);
    // Kept for PDFs and notes alike, and before anything is written, so a failed save still moves
    // the next dialog here. Cancelling keeps the earlier folder.
    if (!path.isEmpty())
        m_last_folder = QFileInfo(path).absolutePath();
    return path;
}

void ConversationActions::_report(const QString& message)
{
    // Given no timeout, the message stays until another one replaces it or it is cleared.
    m_window->statusBar()->showMessage(message);
}

void ConversationActions::_fail(const QString& title, const QString& message)
{
    // Blocks until the user closes the box.
    QMessageBox::critical(m_window, title, message);
}
