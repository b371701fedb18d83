#pragma once

#include <QMainWindow>
#include <utility>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class QWebEngineView;

// The application's one window: the sidebar with the search row, the load button
// and the conversation list on the left, the chat header over the web view on
// the right, and a status bar that carries the progress bar of a load.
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
    QLabel* chat_header = nullptr;
    QWebEngineView* chat_text = nullptr;
    QProgressBar* progress_bar = nullptr;

    // Receivers of the widgets' notices.
    void load_conversations();
    void on_conversation_selected(QListWidgetItem* item);

private:
    void _on_search_changed(const QString& query);
    void _on_clear_search();

    void _setup_ui();
    QListWidget* _create_sidebar(QSplitter* parent_splitter);
    void _create_search_controls(QVBoxLayout* layout);
    std::pair<QLabel*, QWebEngineView*> _create_chat_area(QSplitter* parent_splitter);
    void _setup_status_bar();
    void _configure_window();
    void _setup_search_manager();
};
