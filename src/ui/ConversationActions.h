#pragma once

#include "ConversationRecord.h"

#include <functional>
#include <optional>
#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>

class ExportMediaSchemeHandler;
class PagePdfWriter;
class QMainWindow;
class QMenu;
class QWebEngineView;

// What the reader can do with one conversation, from the context menu of its
// list entry or of its page: save it as a PDF as the page shows it, export
// it as the Markdown note the Markdown export writes for it (with its files
// beside), or copy that note to the clipboard. Outcomes go to the window's
// status bar, failures into a box.
class ConversationActions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationActions)

public:
    static constexpr QStringView SAVE_AS_PDF = u"Save as PDF…";
    static constexpr QStringView EXPORT_AS_MARKDOWN = u"Export as Markdown…";
    static constexpr QStringView COPY_AS_MARKDOWN = u"Copy as Markdown";

    // Asks for the path of a file to write: the dialog's caption, the path
    // it suggests and its filter; a path ending in `suffix`, or nothing.
    using SavePathChooser =
        std::function<QString(const QString& caption, const QString& suggested_path,
                              const QString& filter, QLatin1StringView suffix)>;
    // Shows a conversation as a click on its list entry does.
    using ConversationShower = std::function<void(const ConversationRecord& conversation)>;

    // The view and the files must outlive the actions; `window` is their
    // parent and takes the messages.
    ConversationActions(QMainWindow* window, QWebEngineView* view,
                        const ExportMediaSchemeHandler& media, ConversationShower show);
    ~ConversationActions() override;

    // The save dialog; the window's own QFileDialog unless replaced.
    SavePathChooser choose_save_path;

    // The view now loads the page of `conversation` from `address`.
    void page_shown(const ConversationRecord& conversation, const QUrl& address);
    // The records of the shown page's list are let go (a record keeps its
    // whole export alive); the page, still shown, offers no actions then.
    void forget_shown();
    // The conversation whose page the view shows, if it shows one.
    std::optional<ConversationRecord> shown_conversation() const;

    // Adds the three actions for `conversation` to `menu`.
    void add_to_menu(QMenu& menu, const ConversationRecord& conversation);

    void save_as_pdf(const ConversationRecord& conversation);
    void export_as_markdown(const ConversationRecord& conversation);
    void copy_as_markdown(const ConversationRecord& conversation);

    bool is_writing_pdf() const;

Q_SIGNALS:
    // A PDF has been written, or failed to be (`error` then says why).
    void pdf_finished(const QString& file_path, const QString& error);

private:
    QString _choose(const QString& caption, const ConversationRecord& conversation,
                    const QString& filter, QLatin1StringView suffix);
    void _on_pdf_finished(const QString& file_path, const QString& error);
    void _report(const QString& message);
    void _fail(const QString& title, const QString& message);

    QMainWindow* m_window;
    QWebEngineView* m_view;
    const ExportMediaSchemeHandler& m_media;
    ConversationShower m_show;
    PagePdfWriter* m_pdf_writer;
    std::optional<ConversationRecord> m_shown;
    QUrl m_shown_address;
    // Where the last file was saved in this run, where the next dialog opens.
    QString m_last_folder;
    QString m_status_before_pdf;
};
