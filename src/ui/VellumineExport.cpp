// The window's export: the button under Statistics, the choice of form and
// folder, and the run in the status bar. The same ConversationExport as
// vellumine-cli writes the folder, on a thread of its own (ExportRun).

#include "ExportFolder.h"
#include "ExportMediaSchemeHandler.h"
#include "ExportRun.h"
#include "LocalMathJax.h"
#include "Vellumine.h"
#include "WidgetEnabledWatcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString SITE_FORM = u"HTML site (index.html and a page per conversation)"_s;
const QString NOTES_FORM = u"Markdown notes (index.md and a note per conversation)"_s;

QString conversations_text(qsizetype count)
{
    return QString::number(count) + u" conversation"_s + (count == 1 ? QString() : u"s"_s);
}

} // namespace

void Vellumine::_create_export_button(QVBoxLayout* layout)
{
    export_button = new QPushButton(u"Export\u2026"_s);
    export_button->setObjectName(u"export_button"_s);
    export_button->setFont(QFont(u"Inter"_s, 11, QFont::Medium));
    export_button->setEnabled(false);
    connect(export_button, &QPushButton::clicked, this, &Vellumine::export_conversations);
    layout->addWidget(export_button);
    // The list can be exported once its figures can be shown: after a load
    // that kept conversations, until the next load begins.
    new WidgetEnabledWatcher(statistics_button, [this](bool) { _update_export_button(); });

    choose_export_form = [this] { return _ask_export_form(); };
    choose_export_folder = [this] { return _ask_export_folder(); };
}

void Vellumine::_setup_export_status()
{
    export_progress_bar = new QProgressBar;
    export_progress_bar->setObjectName(u"export_progress_bar"_s);
    export_progress_bar->setFormat(u"Exporting %p%"_s);
    export_progress_bar->hide();
    statusBar()->addPermanentWidget(export_progress_bar);

    cancel_export_button = new QPushButton(u"Cancel"_s);
    cancel_export_button->setObjectName(u"cancel_export_button"_s);
    cancel_export_button->hide();
    connect(cancel_export_button, &QPushButton::clicked, this, &Vellumine::_on_cancel_export);
    statusBar()->addPermanentWidget(cancel_export_button);

    exported_folder_link = new QLabel;
    exported_folder_link->setObjectName(u"exported_folder_link"_s);
    exported_folder_link->setTextFormat(Qt::RichText);
    exported_folder_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                                  Qt::LinksAccessibleByKeyboard);
    exported_folder_link->hide();
    connect(exported_folder_link, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    statusBar()->addPermanentWidget(exported_folder_link);
    // The link belongs to the message of the export it opens.
    connect(statusBar(), &QStatusBar::messageChanged, exported_folder_link, &QWidget::hide);
}

void Vellumine::_update_export_button()
{
    export_button->setEnabled(statistics_button->isEnabled() && m_export_run == nullptr);
}

std::optional<ConversationExport::Form> Vellumine::_ask_export_form()
{
    bool chosen = false;
    const QString form =
        QInputDialog::getItem(this, u"Export Conversations"_s, u"Export the conversations as:"_s,
                              {SITE_FORM, NOTES_FORM}, 0, false, &chosen);
    if (!chosen)
        return std::nullopt;
    return form == NOTES_FORM ? ConversationExport::Form::NOTES : ConversationExport::Form::SITE;
}

QString Vellumine::_ask_export_folder()
{
    return QFileDialog::getExistingDirectory(this, u"Choose an Empty Folder for the Export"_s);
}

void Vellumine::export_conversations()
{
    if (m_export_run != nullptr || conversations.empty())
        return;
    const std::optional<ConversationExport::Form> form = choose_export_form();
    if (!form)
        return;
    // Only an empty folder: the export then owns all that is in it, and a
    // Cancel that removes what it wrote leaves the folder as it was.
    QString folder;
    for (;;) {
        folder = choose_export_folder();
        if (folder.isEmpty())
            return;
        QString error;
        if (ExportFolder(folder).is_empty(&error))
            break;
        QMessageBox::warning(this, u"Folder Not Empty"_s, error);
    }

    // The run takes its own copy of the list's handles and of the export's
    // paths: a load started meanwhile replaces the window's, not the run's.
    m_export_run = new ExportRun(
        {
            .form = *form,
            .output_dir = folder,
            .export_paths = m_media->export_paths(),
            .mathjax_directory = LocalMathJax::directory(),
        },
        conversations, this);
    connect(m_export_run, &ExportRun::progressed, export_progress_bar, &QProgressBar::setValue);
    connect(m_export_run, &ExportRun::finished, this, &Vellumine::_on_export_finished);
    _update_export_button();
    export_progress_bar->setValue(0);
    export_progress_bar->show();
    cancel_export_button->setEnabled(true);
    cancel_export_button->show();
    statusBar()->showMessage(u"Exporting conversations..."_s);
    m_export_run->start();
}

void Vellumine::_on_cancel_export()
{
    if (m_export_run == nullptr)
        return;
    m_export_run->stop();
    cancel_export_button->setEnabled(false);
    statusBar()->showMessage(u"Cancelling the export..."_s);
}

void Vellumine::_on_export_finished(ConversationExport::Outcome outcome, const QString& error)
{
    ExportRun* run = std::exchange(m_export_run, nullptr);
    const QString folder = run->settings().output_dir;
    const qsizetype count = run->conversation_count();
    // Its thread ends right after this notice, its last.
    run->deleteLater();
    export_progress_bar->hide();
    cancel_export_button->hide();
    _update_export_button();

    switch (outcome) {
    case ConversationExport::Outcome::WRITTEN: {
        statusBar()->showMessage(u"Exported %1 to %2"_s.arg(conversations_text(count),
                                                            QDir::toNativeSeparators(folder)));
        const QString address = QUrl::fromLocalFile(QDir(folder).absolutePath()).toString();
        exported_folder_link->setText(
            u"<a href=\"%1\">Open Folder</a>"_s.arg(address.toHtmlEscaped()));
        exported_folder_link->show();
        break;
    }
    case ConversationExport::Outcome::STOPPED:
        statusBar()->showMessage(u"Export cancelled"_s);
        break;
    case ConversationExport::Outcome::FAILED:
        statusBar()->showMessage(u"Error exporting conversations"_s);
        QMessageBox::critical(this, u"Export Error"_s, error);
        break;
    }
}
