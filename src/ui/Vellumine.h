#pragma once

#include "ConversationExport.h"
#include "ConversationRecord.h"

#include <functional>
#include <memory>
#include <optional>
#include <QMainWindow>
#include <QStringList>
#include <QUrl>
#include <utility>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class QWebEngineView;
class AttachmentOpener;
class ConversationActions;
class ConversationLoader;
class ConversationPagePresenter;
class ConversationRenderer;
class ExportMediaSchemeHandler;
class ExportRun;
class ListStatistics;
class MarkdownConverter;
struct ExportStatistics;
class SearchManager;

// The application's one window: the sidebar with the search row, the load button,
// The application's one window: the sidebar with the search row, the load button,
// the statistics and export buttons and the conversation list on the left, the
// chat header over the web view on the right, and a status bar that carries the
// progress bar of a load and, while one runs, that of an export. Exports load
// from the file dialog, from files dropped onto the window and from the
// program's command line.
class Vellumine final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Vellumine)

public:
    Vellumine();
    ~Vellumine() override;

    // Handles on widgets owned by the widget tree; they live as long as the window.
    QListWidget* conversation_list = nullptr;
    QLineEdit* search_bar = nullptr;
    QPushButton* clear_button = nullptr;
    // Shows the statistics page of the list; usable once a load has ended
    // with conversations.
    QPushButton* statistics_button = nullptr;
    // Exports the list as a site or as notes into a folder the user chooses;
    // usable when the statistics button is and no export runs.
    QPushButton* export_button = nullptr;
    QLabel* chat_header = nullptr;
    QWebEngineView* chat_text = nullptr;
    QProgressBar* progress_bar = nullptr;
    // In the status bar while an export runs: how far it is, and its Cancel.
    QProgressBar* export_progress_bar = nullptr;
    QPushButton* cancel_export_button = nullptr;
    // In the status bar once an export is written: a link that opens its
    // folder in the desktop's file manager.
    QLabel* exported_folder_link = nullptr;

    // How an export asks for its form and its folder: dialogs over the window.
    // No form, or an empty path, means the user cancelled.
    std::function<std::optional<ConversationExport::Form>()> choose_export_form;
    std::function<QString()> choose_export_folder;

    // The records of the current load, in arrival order (newest first). Emptied
    // in place at each load; the search manager refers to this same list.
    ConversationList conversations;
    std::unique_ptr<MarkdownConverter> md;
    std::unique_ptr<SearchManager> search_manager;
    std::unique_ptr<ConversationRenderer> renderer;
    // The loader of the latest load; it stays here after it has finished,
    // until the next load replaces it.
    std::unique_ptr<ConversationLoader> loader_thread;

    // The context menu's actions on one conversation (a PDF, a Markdown
    // note, the clipboard), a child of the window.
    ConversationActions* conversation_actions = nullptr;

    // Receivers of the widgets' notices.
    void load_conversations();
    // Loads the exports at `file_paths` as one list, the way the ones chosen
    // in the file dialog load: for the command line's files and dropped ones.
    void load_files(const QStringList& file_paths);
    void on_conversation_selected(QListWidgetItem* item);
    void export_conversations();

    // Receivers of the current loader's notices.
    void add_conversation(const ConversationRecord& conversation);
    void loading_finished();
    void loading_error(const QString& error_message);

protected:
    // Dropped exports load; anything else, and a drop while a load runs, is
    // refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _on_search_changed(const QString& query);
    void _on_clear_search();

    void _on_statistics_clicked();
    void _show_statistics(const ExportStatistics& statistics);
    void _on_conversation_link(const QUrl& url);
    // Shows `conversation` as a click on its list entry does, or under its
    // title when the search has left it out of the list.
    void _show_record(const ConversationRecord& conversation);

    void _setup_conversation_actions();
    void _on_list_menu_requested(const QPoint& position);
    void _on_page_menu_requested(const QPoint& position);

    void _reset_ui();
    void _start_loading(const QStringList& file_paths);
    // From a load's start until its loading_finished has been handled.
    bool _is_loading() const;
    // The exports a drag carries when the window takes them now, else none.
    QStringList _acceptable_drop(const QDropEvent* event) const;
    void _display_conversation(const ConversationRecord& conversation);

    void _setup_ui();
    QListWidget* _create_sidebar(QSplitter* parent_splitter);
    void _create_search_controls(QVBoxLayout* layout);
    std::pair<QLabel*, QWebEngineView*> _create_chat_area(QSplitter* parent_splitter);
    void _setup_status_bar();
    void _create_export_button(QVBoxLayout* layout);
    void _setup_export_status();
    std::optional<ConversationExport::Form> _ask_export_form();
    QString _ask_export_folder();
    void _on_export_finished(ConversationExport::Outcome outcome, const QString& error);
    void _on_cancel_export();
    void _update_export_button();
    void _configure_window();
    void _setup_search_manager();

    // Replaces loader_thread; a loader that still runs is asked to stop and
    // kept until its last notice has been handled.
    void _retire_loader();
    void _drop_retired_loader(ConversationLoader* loader);
    void _stop_all_loaders();
    void _give_back_memory();

    std::unique_ptr<ConversationPagePresenter> m_page_presenter;
    // The images and recordings of the export being read, which the pages
    // show; a child of the window.
    ExportMediaSchemeHandler* m_media = nullptr;
    // Opens the attachments whose chips are clicked, from copies of its own.
    std::unique_ptr<AttachmentOpener> m_attachments;
    // Whether the loading_finished of loader_thread has been handled; after it
    // no notice of that loader is pending any more.
    bool m_loader_done = false;
    std::vector<std::unique_ptr<ConversationLoader>> m_retired_loaders;
    // The figures of the list, a child of the window.
    ListStatistics* m_statistics = nullptr;
    // Whether the statistics page is to be shown when its figures are ready:
    // from the click until another page takes the chat area.
    bool m_statistics_wanted = false;
    // The address of the statistics page while the view may show it; its
    // conversation links are followed only from there.
    QUrl m_statistics_page;
    // The export that runs, a child of the window; one at a time.
    ExportRun* m_export_run = nullptr;
};
