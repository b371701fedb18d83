#include "Vellumine.h"

#include "AppConfig.h"
#include "AttachmentOpener.h"
#include "ConversationActions.h"
#include "ConversationListItem.h"
#include "ConversationLoader.h"
#include "ConversationPage.h"
#include "ConversationPagePresenter.h"
#include "ConversationProcessor.h"
#include "ConversationRenderer.h"
#include "DroppedExports.h"
#include "ExportMediaSchemeHandler.h"
#include "ListStatistics.h"
#include "LocalMathJax.h"
#include "MarkdownConverter.h"
#include "ResourcePath.h"
#include "SearchManager.h"
#include "StatisticsPage.h"
#include "UIStyles.h"
#include "WebEngineStartup.h"

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

constexpr int PANE_MARGIN = 6;

// Both header labels look alike; their own style wins over the window's sheet.
void style_header_label(QLabel* label)
{
    label->setFont(QFont(AppConfig::FONT_FAMILY, 12, QFont::Medium));
    label->setStyleSheet(u"background-color: #EDE8D0; color: #000000; padding: 5px;"_s);
    label->setAlignment(Qt::AlignCenter);
}

// A drop is taken as a copy, or else as a link, and never as a move: told
// that a move succeeded, a file manager deletes the export it dragged.
bool accept_without_moving(QDropEvent* event)
{
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions().testFlag(action)) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

} // namespace

Vellumine::Vellumine()
{
    // The collaborators are made in this order: the list of records (a member,
    // empty), the Markdown converter, the icon, the widgets, the search manager
    // over the widgets, and last the renderer over the converter.
    md = std::make_unique<MarkdownConverter>();
    WebEngineStartup::prepare_window(*this);
    setWindowIcon(QIcon(resource_path(u"images/icon.ico"_s)));
    _setup_ui();
    setAcceptDrops(true);
    m_page_presenter = std::make_unique<ConversationPagePresenter>(chat_text);
    m_statistics = new ListStatistics(this);
    connect(m_statistics, &ListStatistics::ready, this, &Vellumine::_show_statistics);
    connect(m_statistics, &ListStatistics::failed, this, [this](const QString& message) {
        if (!std::exchange(m_statistics_wanted, false))
            return;
        QMessageBox::critical(this, u"Statistics"_s, message);
    });
    m_media = new ExportMediaSchemeHandler(this);
    m_media->serve_on(chat_text->page()->profile());
    m_attachments = std::make_unique<AttachmentOpener>();
    if (auto* page = qobject_cast<ConversationPage*>(chat_text->page())) {
        page->set_attachment_opener([this](const QUrl& url) {
            // Only a file that a page of this export links, never an ID
            // that a message's own link names.
            const std::optional<std::string> file_id = m_media->linked_attachment(url);
            if (file_id && m_media->files() != nullptr)
                m_attachments->open(*m_media->files(), *file_id);
        });
    }
    _setup_conversation_actions();
    _setup_search_manager();
    // Pages load MathJax from the copy installed with the program when there
    // is one, so formulas typeset offline; the integrity value stays the
    // renderer's default, the digest of that same file.
    renderer = std::make_unique<ConversationRenderer>(*md, LocalMathJax::script_location());
}

Vellumine::~Vellumine()
{
    // A loader's thread must not outlive its object, and the process must not
    // end with a load still reading; each stops at its next record.
    _stop_all_loaders();
}

void Vellumine::_setup_ui()
{
    auto* central_widget = new QWidget(this);
    setCentralWidget(central_widget);

    auto* splitter = new QSplitter(Qt::Horizontal);
    auto* central_layout = new QHBoxLayout(central_widget);
    central_layout->addWidget(splitter);

    conversation_list = _create_sidebar(splitter);
    std::tie(chat_header, chat_text) = _create_chat_area(splitter);

    // The sizes are given before the window has its final width; the splitter
    // spreads the difference over both panes in the same ratio.
    splitter->setSizes({AppConfig::SPLITTER_SIZES[0], AppConfig::SPLITTER_SIZES[1]});
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);

    _setup_status_bar();
    _configure_window();
}

QListWidget* Vellumine::_create_sidebar(QSplitter* parent_splitter)
{
    auto* sidebar = new QFrame;
    sidebar->setObjectName(u"sidebar"_s);
    sidebar->setFrameShape(QFrame::StyledPanel);
    sidebar->setMinimumWidth(AppConfig::SIDEBAR_MIN_WIDTH);

    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(PANE_MARGIN, PANE_MARGIN, PANE_MARGIN, PANE_MARGIN);

    auto* header = new QLabel(u"ChatGPT Conversations"_s);
    header->setObjectName(u"sidebar_header"_s);
    style_header_label(header);
    layout->addWidget(header);

    _create_search_controls(layout);

    auto* load_button = new QPushButton(u"Load ChatGPT Export"_s);
    load_button->setObjectName(u"load_button"_s);
    load_button->setFont(QFont(u"Inter"_s, 11, QFont::Medium));
    connect(load_button, &QPushButton::clicked, this, &Vellumine::load_conversations);
    layout->addWidget(load_button);

    statistics_button = new QPushButton(u"Statistics"_s);
    statistics_button->setObjectName(u"statistics_button"_s);
    statistics_button->setFont(QFont(u"Inter"_s, 11, QFont::Medium));
    statistics_button->setEnabled(false);
    connect(statistics_button, &QPushButton::clicked, this, &Vellumine::_on_statistics_clicked);
    layout->addWidget(statistics_button);

    _create_export_button(layout);

    auto* list = new QListWidget;
    list->setObjectName(u"conversation_list"_s);
    list->setFont(QFont(u"Inter"_s, 11));
    // The search rebuilds the whole list on every keystroke and makes row 0
    // current; laid out in one pass, thousands of styled entries take tens of
    // milliseconds before the call returns. Batches lay out the first rows at
    // once and the rest in later turns of the event loop.
    list->setLayoutMode(QListView::Batched);
    connect(list, &QListWidget::itemClicked, this, &Vellumine::on_conversation_selected);
    layout->addWidget(list);

    parent_splitter->addWidget(sidebar);
    return list;
}

void Vellumine::_create_search_controls(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;

    search_bar = new QLineEdit;
    search_bar->setObjectName(u"search_bar"_s);
    search_bar->setPlaceholderText(u"Search conversations..."_s);
    search_bar->setEnabled(false);
    connect(search_bar, &QLineEdit::textChanged, this, &Vellumine::_on_search_changed);
    row->addWidget(search_bar);

    clear_button = new QPushButton(u"Clear"_s);
    clear_button->setObjectName(u"clear_button"_s);
    clear_button->setMaximumWidth(60);
    // The sheet's 16 px of padding on each side leave 28 px of the 60 for the
    // label, which cuts "Clear"; this button alone takes less, and keeps the
    // sheet's colours, font and vertical padding.
    clear_button->setStyleSheet(u"padding: 8px 6px;"_s);
    clear_button->setEnabled(false);
    connect(clear_button, &QPushButton::clicked, this, &Vellumine::_on_clear_search);
    row->addWidget(clear_button);

    layout->addLayout(row);
}

std::pair<QLabel*, QWebEngineView*> Vellumine::_create_chat_area(QSplitter* parent_splitter)
{
    auto* chat_area = new QFrame;
    chat_area->setObjectName(u"chat_area"_s);
    chat_area->setFrameShape(QFrame::StyledPanel);

    auto* layout = new QVBoxLayout(chat_area);
    layout->setContentsMargins(PANE_MARGIN, PANE_MARGIN, PANE_MARGIN, PANE_MARGIN);

    auto* header = new QLabel(u"Conversation Protocol"_s);
    header->setObjectName(u"chat_header"_s);
    // Titles come from the export: shown as typed, never read as markup.
    header->setTextFormat(Qt::PlainText);
    style_header_label(header);
    layout->addWidget(header, 0);

    auto* view = new QWebEngineView;
    view->setObjectName(u"chat_text"_s);
    // Links clicked in a conversation open in the user's browser; the view
    // itself never navigates away from the conversation. The statistics
    // page's links to conversations come back to the window.
    auto* page = new ConversationPage(view);
    page->set_conversation_link_handler([this](const QUrl& url) { _on_conversation_link(url); });
    view->setPage(page);
    // Files dropped on the page are exports for the window to load, never
    // something for the page to open.
    view->setAcceptDrops(false);
    layout->addWidget(view, 1);

    parent_splitter->addWidget(chat_area);
    return {header, view};
}

void Vellumine::_setup_status_bar()
{
    progress_bar = new QProgressBar;
    progress_bar->setObjectName(u"progress_bar"_s);
    // Hidden before it joins the status bar, which then leaves it hidden.
    progress_bar->hide();
    statusBar()->addPermanentWidget(progress_bar);
    _setup_export_status();
    statusBar()->showMessage(u"Ready - Load a ChatGPT export file to begin"_s);
}

void Vellumine::_configure_window()
{
    setWindowTitle(AppConfig::WINDOW_TITLE);
    // setGeometry places the client area; the window frame comes on top.
    setGeometry(QRect(AppConfig::WINDOW_POSITION, AppConfig::WINDOW_SIZE));
    setStyleSheet(UIStyles::get_stylesheet());
}

void Vellumine::_setup_search_manager()
{
    search_manager = std::make_unique<SearchManager>(conversation_list, chat_text, search_bar);
}

void Vellumine::load_conversations()
{
    const QStringList file_paths =
        QFileDialog::getOpenFileNames(this, u"Open ChatGPT Export"_s, QString(),
                                      u"ChatGPT Exports (*.json *.zip);;All Files (*)"_s);
    load_files(file_paths);
}

void Vellumine::load_files(const QStringList& file_paths)
{
    if (file_paths.isEmpty())
        return;
    _reset_ui();
    _start_loading(file_paths);
}

bool Vellumine::_is_loading() const
{
    return loader_thread != nullptr && !m_loader_done;
}

QStringList Vellumine::_acceptable_drop(const QDropEvent* event) const
{
    if (_is_loading())
        return {};
    return DroppedExports::paths(event->mimeData());
}

void Vellumine::dragEnterEvent(QDragEnterEvent* event)
{
    if (_acceptable_drop(event).isEmpty())
        event->ignore();
    else
        accept_without_moving(event);
}

void Vellumine::dragMoveEvent(QDragMoveEvent* event)
{
    // A load may have started since the drag entered.
    if (_acceptable_drop(event).isEmpty())
        event->ignore();
    else
        accept_without_moving(event);
}

void Vellumine::dropEvent(QDropEvent* event)
{
    const QStringList file_paths = _acceptable_drop(event);
    if (file_paths.isEmpty())
        event->ignore();
    else if (accept_without_moving(event))
        load_files(file_paths);
}

void Vellumine::_reset_ui()
{
    conversations.clear();
    conversation_list->clear();
    progress_bar->show();
    progress_bar->setValue(0);
    statusBar()->showMessage(u"Loading conversations..."_s);
    search_bar->setEnabled(false);
    clear_button->setEnabled(false);
    // The figures were those of the list just emptied.
    statistics_button->setEnabled(false);
    conversation_actions->forget_shown();
    m_statistics->reset();
    m_statistics_wanted = false;
}

void Vellumine::_start_loading(const QStringList& file_paths)
{
    _retire_loader();
    // The records of this load are the ones shown from now on, and their
    // images, recordings and attachments come with the same files.
    m_media->show_export(file_paths);
    loader_thread = std::make_unique<ConversationLoader>(file_paths);
    m_loader_done = false;

    // Notices of a loader that a later load has replaced are dropped, so the
    // entries of two files never mix. A loader is deleted only after its
    // loading_finished, its last notice, has been handled, so the pointer
    // compared here never stands for another loader.
    ConversationLoader* loader = loader_thread.get();
    const auto is_current = [this, loader] { return loader == loader_thread.get(); };
    connect(loader, &ConversationLoader::conversation_loaded, this,
            [this, is_current](const ConversationRecord& conversation) {
                if (is_current())
                    add_conversation(conversation);
            });
    connect(loader, &ConversationLoader::progress_updated, this, [this, is_current](int percent) {
        if (is_current())
            progress_bar->setValue(percent);
    });
    connect(loader, &ConversationLoader::loading_finished, this, [this, loader, is_current] {
        if (!is_current()) {
            _drop_retired_loader(loader);
            return;
        }
        m_loader_done = true;
        loading_finished();
    });
    connect(loader, &ConversationLoader::error_occurred, this,
            [this, is_current](const QString& error_message) {
                if (is_current())
                    loading_error(error_message);
            });
    loader->start();
}

void Vellumine::_retire_loader()
{
    if (!loader_thread)
        return;
    if (m_loader_done) {
        // Its thread ends right after its last notice; nothing of it is pending.
        loader_thread->wait();
        loader_thread.reset();
        return;
    }
    loader_thread->requestInterruption();
    m_retired_loaders.push_back(std::move(loader_thread));
}

void Vellumine::_drop_retired_loader(ConversationLoader* loader)
{
    const auto retired =
        std::find_if(m_retired_loaders.begin(), m_retired_loaders.end(),
                     [loader](const auto& candidate) { return candidate.get() == loader; });
    if (retired == m_retired_loaders.end())
        return;
    (*retired)->wait();
    m_retired_loaders.erase(retired);
}

void Vellumine::_stop_all_loaders()
{
    if (loader_thread)
        loader_thread->requestInterruption();
    for (const auto& loader : m_retired_loaders)
        loader->requestInterruption();
    if (loader_thread)
        loader_thread->wait();
    for (const auto& loader : m_retired_loaders)
        loader->wait();
}

void Vellumine::add_conversation(const ConversationRecord& conversation)
{
    conversations.push_back(conversation);
    conversation_list->addItem(new ConversationListItem(conversation));
}

void Vellumine::loading_finished()
{
    progress_bar->hide();
    const auto count = conversations.size();
    statusBar()->showMessage(u"Loaded "_s + QString::number(count) + u" conversation"_s +
                             (count == 1 ? QString() : u"s"_s));
    search_manager->set_conversations(conversations);
    search_bar->setEnabled(count > 0);
    clear_button->setEnabled(count > 0);
    m_statistics->reset();
    statistics_button->setEnabled(count > 0);
    if (count > 0) {
        conversation_list->setCurrentRow(0);
        on_conversation_selected(conversation_list->item(0));
        connect(chat_text, &QWebEngineView::loadFinished, this, &Vellumine::_give_back_memory,
                Qt::SingleShotConnection);
    } else {
        _give_back_memory();
    }
}

void Vellumine::_give_back_memory()
{
    // The loader's threads, the file dialog and the first page have freed
    // memory that the allocator keeps for reuse: in the arenas of threads
    // that have ended, in pieces larger than anything that comes again. The
    // window lives on with the records; that memory goes back to the system.
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void Vellumine::loading_error(const QString& error_message)
{
    progress_bar->hide();
    statusBar()->showMessage(u"Error loading conversations"_s);
    QMessageBox::critical(this, u"Loading Error"_s, error_message);
}

void Vellumine::on_conversation_selected(QListWidgetItem* item)
{
    const auto* entry = dynamic_cast<const ConversationListItem*>(item);
    if (!entry)
        return;
    _display_conversation(entry->conversation);
    chat_header->setText(entry->text());
    chat_header->setAlignment(Qt::AlignLeft);
}

void Vellumine::_display_conversation(const ConversationRecord& conversation)
{
    // A conversation takes the chat area from the statistics page, and from
    // figures still on their way to it.
    m_statistics_wanted = false;
    m_statistics_page.clear();
    // Pages are served on the application's own scheme; the view starts at the
    // top of the new page.
    const QUrl page = m_page_presenter->show_page(renderer->render_conversation(
        conversation.value(), search_manager->current_query, m_media, m_media));
    conversation_actions->page_shown(conversation, page);
}

void Vellumine::_on_search_changed(const QString& query)
{
    // The search shows the first hit or its notice in the chat area.
    m_statistics_wanted = false;
    m_statistics_page.clear();
    search_manager->search(query);
}

void Vellumine::_on_clear_search()
{
    m_statistics_wanted = false;
    m_statistics_page.clear();
    search_manager->clear();
}

void Vellumine::_on_statistics_clicked()
{
    m_statistics_wanted = true;
    m_statistics->request(conversations);
}

void Vellumine::_show_statistics(const ExportStatistics& statistics)
{
    if (!m_statistics_wanted)
        return;
    m_statistics_wanted = false;
    m_statistics_page =
        m_page_presenter->show_page(StatisticsPage::page(statistics, [](std::size_t index) {
            return ConversationPage::conversation_link(index).toString();
        }));
    chat_header->setText(u"Statistics"_s);
    chat_header->setAlignment(Qt::AlignLeft);
}

// A longest conversation clicked on the statistics page: shown as a click on
// its list entry shows it, or, when the search has left it out of the list,
// under its title without a label.
void Vellumine::_on_conversation_link(const QUrl& url)
{
    if (m_statistics_page.isEmpty() || chat_text->url() != m_statistics_page)
        return;
    const std::optional<std::size_t> index = ConversationPage::conversation_link_index(url);
    const ConversationList& records = m_statistics->records();
    if (!index || *index >= records.size())
        return;
    _show_record(records[*index]);
}

void Vellumine::_show_record(const ConversationRecord& conversation)
{
    for (int row = 0; row < conversation_list->count(); ++row) {
        auto* entry = dynamic_cast<ConversationListItem*>(conversation_list->item(row));
        if (entry != nullptr && entry->conversation == conversation) {
            conversation_list->setCurrentItem(entry);
            on_conversation_selected(entry);
            return;
        }
    }
    _display_conversation(conversation);
    chat_header->setText(ConversationProcessor::generate_title(conversation.value()));
    chat_header->setAlignment(Qt::AlignLeft);
}

void Vellumine::_setup_conversation_actions()
{
    conversation_actions = new ConversationActions(
        this, chat_text, *m_media,
        [this](const ConversationRecord& conversation) { _show_record(conversation); });
    conversation_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(conversation_list, &QWidget::customContextMenuRequested, this,
            &Vellumine::_on_list_menu_requested);
    // The web view's own menu (copy, select all) stays, the actions on the
    // conversation below it.
    chat_text->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chat_text, &QWidget::customContextMenuRequested, this,
            &Vellumine::_on_page_menu_requested);
}

void Vellumine::_on_list_menu_requested(const QPoint& position)
{
    const auto* entry =
        dynamic_cast<const ConversationListItem*>(conversation_list->itemAt(position));
    if (entry == nullptr)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    conversation_actions->add_to_menu(*menu, entry->conversation);
    menu->popup(conversation_list->viewport()->mapToGlobal(position));
}

void Vellumine::_on_page_menu_requested(const QPoint& position)
{
    QMenu* menu = chat_text->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (const std::optional<ConversationRecord> shown =
            conversation_actions->shown_conversation()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        conversation_actions->add_to_menu(*menu, *shown);
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(chat_text->mapToGlobal(position));
}
