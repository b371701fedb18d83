#include "Vellumine.h"

#include "AppConfig.h"
#include "ResourcePath.h"
#include "UIStyles.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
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

} // namespace

Vellumine::Vellumine()
{
    // The collaborators are made in this order: the list of records, the
    // Markdown converter, the icon, the widgets, the search manager over the
    // widgets, and last the renderer over the converter.
    // conversations: the empty list of records (to come with the loader).
    // md: the Markdown converter (to come with the renderer).
    setWindowIcon(QIcon(resource_path(u"images/icon.ico"_s)));
    _setup_ui();
    _setup_search_manager();
    // renderer: the conversation renderer over md (to come).
}

Vellumine::~Vellumine() = default;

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

    auto* list = new QListWidget;
    list->setObjectName(u"conversation_list"_s);
    list->setFont(QFont(u"Inter"_s, 11));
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
    style_header_label(header);
    layout->addWidget(header, 0);

    auto* view = new QWebEngineView;
    view->setObjectName(u"chat_text"_s);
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
    // search_manager: the search manager over conversation_list, chat_text and search_bar.
}

void Vellumine::load_conversations() {}

void Vellumine::on_conversation_selected(QListWidgetItem* item)
{
    Q_UNUSED(item);
}

void Vellumine::_on_search_changed(const QString& query)
{
    Q_UNUSED(query);
}

void Vellumine::_on_clear_search() {}
