#pragma once

#include "ConversationRecord.h"

#include <memory>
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
class ConversationLoader;
class ConversationPagePresenter;
class ConversationRenderer;
class ExportMediaSchemeHandler;
class ListStatistics;
class MarkdownConverter;
struct ExportStatistics;
class SearchManager;

// The application's one window: the sidebar with the search row, the load button,
// the statistics button and the conversation list on the left, the chat header
// over the web view on the right, and a status bar that carries the progress
// bar of a load. Exports load from the file dialog, from files dropped onto
// the window and from the program's command line.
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
    QLabel* chat_header = nullptr;
    QWebEngineView* chat_text = nullptr;
    QProgressBar* progress_bar = nullptr;

    // The records of the current load, in arrival order (newest first). Emptied
    // in place at each load; the search manager refers to this same list.
    ConversationList conversations;
    std::unique_ptr<MarkdownConverter> md;
    std::unique_ptr<SearchManager> search_manager;
    std::unique_ptr<ConversationRenderer> renderer;
    // The loader of the latest load; it stays here after it has finished,
    // until the next load replaces it.
    std::unique_ptr<ConversationLoader> loader_thread;

    // Receivers of the widgets' notices.
    void load_conversations();
    // Loads the exports at `file_paths` as one list, the way the ones chosen
    // in the file dialog load: for the command line's files and dropped ones.
    void load_files(const QStringList& file_paths);
    void on_conversation_selected(QListWidgetItem* item);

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
};
