#include <memory>
#include <optional>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <UIStyles.h>
#include <unistd.h>
#include <Vellumine.h>
#include <WebEngineStartup.h>

using namespace Qt::StringLiterals;

namespace {

using Rule = std::pair<QString, QStringList>;

// The sheet as (selector, declarations) in the order of the text; layout and
// white space between them do not count.
QList<Rule> parse_rules(const QString& sheet)
{
    QList<Rule> rules;
    static const QRegularExpression rule_pattern(uR"(\s*([^{}]+?)\s*\{([^{}]*)\})"_s);
    auto matches = rule_pattern.globalMatch(sheet);
    qsizetype end = 0;
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.capturedStart() != end) {
            break;
        }
        end = match.capturedEnd();
        QStringList declarations;
        for (const QString& declaration : match.captured(2).split(u';')) {
            const QString trimmed = declaration.simplified();
            if (!trimmed.isEmpty()) {
                declarations << trimmed;
            }
        }
        rules.append({match.captured(1), declarations});
    }
    if (!sheet.mid(end).trimmed().isEmpty()) {
        rules.append({u"<unparsed>"_s, {sheet.mid(end)}});
    }
    return rules;
}

QLayoutItem* item_at(QLayout* layout, int index)
{
    return layout != nullptr ? layout->itemAt(index) : nullptr;
}

QWidget* widget_at(QLayout* layout, int index)
{
    QLayoutItem* item = item_at(layout, index);
    return item != nullptr ? item->widget() : nullptr;
}

// The colour drawn at `point` of `widget`, in a picture of the whole window.
QColor colour_at(const QImage& picture, const QWidget* window, const QWidget* widget, QPoint point)
{
    return picture.pixelColor(widget->mapTo(window, point));
}

} // namespace

class TestVellumine final : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        sandbox_setting_before = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        accessibility_setting_before =
            qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY")
                ? std::optional<QByteArray>(qgetenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
                : std::nullopt;
        WebEngineStartup::prepare_before_application();
    }

private slots:
    void web_engine_startup();
    void initTestCase();
    void init();
    void cleanup();

    void widget_tree();
    void header_labels();
    void controls_after_construction();
    void fonts_after_style_sheet();
    void button_labels_fit_data();
    void button_labels_fit();
    void status_bar();
    void window_itself();
    void style_sheet();
    void splitter_sizes();
    void splitter_drag_data();
    void splitter_drag();
    void icon_data();
    void icon();
    void colours();
    void colours_of_states();

private:
    static inline QByteArray sandbox_setting_before;
    static inline std::optional<QByteArray> accessibility_setting_before;
    std::unique_ptr<Vellumine> window;

    QSplitter* splitter() const { return window->centralWidget()->findChild<QSplitter*>(); }
    QFrame* pane(int index) const { return qobject_cast<QFrame*>(splitter()->widget(index)); }
    QLabel* sidebar_header() const { return window->findChild<QLabel*>(u"sidebar_header"_s); }
    QPushButton* load_button() const
    {
        const auto buttons = window->findChildren<QPushButton*>();
        for (QPushButton* button : buttons) {
            if (button->text() == "Load ChatGPT Export"_L1) {
                return button;
            }
        }
        return nullptr;
    }
    void show_window()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
};

// What the web engine needs before the application object, the sandbox
// switched off only where Chromium cannot start it (for the root user), and
// the pages' accessibility trees offered to screen readers unless the
// environment says otherwise.
void TestVellumine::web_engine_startup()
{
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    if (geteuid() == 0) {
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
    } else {
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), sandbox_setting_before);
    }
    QCOMPARE(qgetenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"),
             accessibility_setting_before.value_or(QByteArray("1")));
}

void TestVellumine::initTestCase()
{
    // A family that no widget asks for itself, so that the widgets which follow
    // the application font can be told apart.
    QFont application_font(u"DejaVu Sans"_s);
    application_font.setPointSize(10);
    QApplication::setFont(application_font);
}

void TestVellumine::init()
{
    window = std::make_unique<Vellumine>();
}

void TestVellumine::cleanup()
{
    window.reset();
}

void TestVellumine::widget_tree()
{
    QWidget* central = window->centralWidget();
    QVERIFY(central != nullptr);
    auto* central_layout = qobject_cast<QHBoxLayout*>(central->layout());
    QVERIFY(central_layout != nullptr);
    QCOMPARE(central_layout->count(), 1);
    QCOMPARE(widget_at(central_layout, 0), splitter());

    QSplitter* split = splitter();
    QCOMPARE(split->orientation(), Qt::Horizontal);
    QCOMPARE(split->count(), 2);

    QFrame* sidebar = pane(0);
    QVERIFY(sidebar != nullptr);
    QCOMPARE(sidebar->frameShape(), QFrame::StyledPanel);
    QCOMPARE(sidebar->minimumWidth(), 280);
    auto* sidebar_layout = qobject_cast<QVBoxLayout*>(sidebar->layout());
    QVERIFY(sidebar_layout != nullptr);
    QCOMPARE(sidebar_layout->contentsMargins(), QMargins(6, 6, 6, 6));
    QCOMPARE(sidebar_layout->count(), 6);
    QCOMPARE(widget_at(sidebar_layout, 0), sidebar_header());
    auto* search_row = qobject_cast<QHBoxLayout*>(item_at(sidebar_layout, 1)->layout());
    QVERIFY(search_row != nullptr);
    QCOMPARE(search_row->count(), 2);
    QCOMPARE(widget_at(search_row, 0), window->search_bar);
    QCOMPARE(widget_at(search_row, 1), window->clear_button);
    QVERIFY(load_button() != nullptr);
    QCOMPARE(widget_at(sidebar_layout, 2), load_button());
    // The statistics button, under the load button.
    QCOMPARE(widget_at(sidebar_layout, 3), window->statistics_button);
    // The export button, under the statistics button.
    QCOMPARE(widget_at(sidebar_layout, 4), window->export_button);
    QCOMPARE(widget_at(sidebar_layout, 5), window->conversation_list);

    QFrame* chat_area = pane(1);
    QVERIFY(chat_area != nullptr);
    QCOMPARE(chat_area->frameShape(), QFrame::StyledPanel);
    auto* chat_layout = qobject_cast<QVBoxLayout*>(chat_area->layout());
    QVERIFY(chat_layout != nullptr);
    QCOMPARE(chat_layout->contentsMargins(), QMargins(6, 6, 6, 6));
    QCOMPARE(chat_layout->count(), 2);
    QCOMPARE(widget_at(chat_layout, 0), window->chat_header);
    QCOMPARE(widget_at(chat_layout, 1), window->chat_text);
    QCOMPARE(chat_layout->stretch(0), 0);
    QCOMPARE(chat_layout->stretch(1), 1);

    QCOMPARE(window->progress_bar->parentWidget(), window->statusBar());

    // Nothing else: no menu bar, no tool bar, no dock.
    QCOMPARE(window->menuWidget(), nullptr);
    QVERIFY(window->findChildren<QMenuBar*>().isEmpty());
    QVERIFY(window->findChildren<QToolBar*>().isEmpty());
}

void TestVellumine::header_labels()
{
    const QString own_style = u"background-color: #EDE8D0; color: #000000; padding: 5px;"_s;
    const std::pair<QLabel*, QString> headers[] = {
        {sidebar_header(), u"ChatGPT Conversations"_s},
        {window->chat_header, u"Conversation Protocol"_s},
    };
    for (const auto& [label, text] : headers) {
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->styleSheet(), own_style);
        QCOMPARE(label->font().family(), u"Inter"_s);
        QCOMPARE(label->font().pointSize(), 12);
        QCOMPARE(label->font().weight(), QFont::Medium);
    }
}

void TestVellumine::controls_after_construction()
{
    QVERIFY(!window->search_bar->isEnabled());
    QVERIFY(window->search_bar->text().isEmpty());
    QCOMPARE(window->search_bar->placeholderText(), u"Search conversations..."_s);

    QVERIFY(!window->clear_button->isEnabled());
    QCOMPARE(window->clear_button->text(), u"Clear"_s);
    QCOMPARE(window->clear_button->maximumWidth(), 60);

    QVERIFY(load_button()->isEnabled());

    // Nothing to count until a load has ended.
    QVERIFY(!window->statistics_button->isEnabled());
    QCOMPARE(window->statistics_button->text(), u"Statistics"_s);
    QVERIFY(!window->export_button->isEnabled());
    QCOMPARE(window->export_button->text(), u"Export\u2026"_s);

    QVERIFY(window->conversation_list->isEnabled());
    QCOMPARE(window->conversation_list->count(), 0);

    QVERIFY(window->chat_text->url().isEmpty());

    // Disabled means unusable: neither typing nor clicking gets through.
    show_window();
    QTest::keyClicks(window->search_bar, u"abc"_s);
    QVERIFY(window->search_bar->text().isEmpty());
    QSignalSpy clear_clicks(window->clear_button, &QPushButton::clicked);
    QTest::mouseClick(window->clear_button, Qt::LeftButton);
    QCOMPARE(clear_clicks.count(), 0);
    QSignalSpy statistics_clicks(window->statistics_button, &QPushButton::clicked);
    QTest::mouseClick(window->statistics_button, Qt::LeftButton);
    QCOMPARE(statistics_clicks.count(), 0);
    QSignalSpy load_clicks(load_button(), &QPushButton::clicked);
    load_button()->disconnect(window.get()); // the dialog it opens is not part of this test
    QTest::mouseClick(load_button(), Qt::LeftButton);
    QCOMPARE(load_clicks.count(), 1);
}

// Where a widget's own font and the window's sheet differ, the sheet wins.
void TestVellumine::fonts_after_style_sheet()
{
    show_window();

    for (const QPushButton* button :
         {load_button(), window->statistics_button, window->export_button}) {
        const QFont font = button->font();
        QCOMPARE(font.family(), u"Inter"_s);
        QCOMPARE(font.pointSize(), 10);
        QCOMPARE(font.weight(), QFont::Medium);
    }

    const QFont clear_font = window->clear_button->font();
    QCOMPARE(clear_font.family(), QApplication::font().family());
    QCOMPARE(clear_font.pointSize(), 10);
    QCOMPARE(clear_font.weight(), QFont::Medium);

    const QFont search_font = window->search_bar->font();
    QCOMPARE(search_font.families().value(0), u"Inter"_s);
    QCOMPARE(search_font.pointSize(), 10);

    // The sheet sets no font for the list, which keeps its own.
    const QFont list_font = window->conversation_list->font();
    QCOMPARE(list_font.family(), u"Inter"_s);
    QCOMPARE(list_font.pointSize(), 11);
    QCOMPARE(list_font.weight(), QFont::Normal);
}

void TestVellumine::button_labels_fit_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Load ChatGPT Export") << QString();
    QTest::newRow("Clear") << u"clear_button"_s;
    QTest::newRow("Statistics") << u"statistics_button"_s;
    QTest::newRow("Export") << u"export_button"_s;
}

// A label wider than the room the style leaves inside the button is cut off
// on screen. The room is what the style sheet's box gives for the contents.
void TestVellumine::button_labels_fit()
{
    QFETCH(QString, name);
    show_window();
    const QPushButton* button =
        name.isEmpty() ? load_button() : window->findChild<QPushButton*>(name);
    QVERIFY(button != nullptr);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int text_width = QFontMetrics(button->font()).horizontalAdvance(button->text());
    QVERIFY2(text_width <= contents.width(),
             qPrintable(u"%1 px of text in %2 px"_s.arg(text_width).arg(contents.width())));
}

void TestVellumine::status_bar()
{
    QCOMPARE(window->statusBar()->currentMessage(),
             u"Ready - Load a ChatGPT export file to begin"_s);

    QProgressBar* progress = window->progress_bar;
    QVERIFY(progress->isHidden());
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 100);

    show_window();
    QVERIFY(!progress->isVisible());
    QCOMPARE(window->statusBar()->currentMessage(),
             u"Ready - Load a ChatGPT export file to begin"_s);

    // A permanent widget sits at the right end, before the size grip, and leaves
    // the message in place.
    progress->show();
    QTRY_VERIFY(progress->isVisible());
    const QRect in_bar(progress->mapTo(window->statusBar(), QPoint(0, 0)), progress->size());
    const int bar_width = window->statusBar()->width();
    QVERIFY2(in_bar.left() > 0 && in_bar.right() >= bar_width - 40,
             qPrintable(u"progress bar from %1 to %2 of %3"_s.arg(in_bar.left())
                            .arg(in_bar.right())
                            .arg(bar_width)));
    QCOMPARE(window->statusBar()->currentMessage(),
             u"Ready - Load a ChatGPT export file to begin"_s);
}

void TestVellumine::window_itself()
{
    QCOMPARE(window->windowTitle(), u"Vellumine"_s);
    // Building does not show the window: start-up shows it under its full title.
    QVERIFY(!window->isVisible());
    QCOMPARE(window->parent(), nullptr);
    QCOMPARE(window->geometry(), QRect(100, 100, 1200, 800));

    show_window();
    QCOMPARE(window->geometry(), QRect(100, 100, 1200, 800));
    QVERIFY(window->windowState() == Qt::WindowNoState);
}

void TestVellumine::style_sheet()
{
    QCOMPARE(window->styleSheet(), UIStyles::get_stylesheet());
    QVERIFY(qApp->styleSheet().isEmpty());

    const QList<Rule> expected = {
        {u"QMainWindow"_s, {u"background-color: #F7FAFC"_s}},
        {u"QFrame"_s, {u"background-color: white"_s, u"border: 1px solid #E2E8F0"_s}},
        {u"QScrollBar:vertical"_s,
         {u"border: none"_s, u"background-color: #F7FAFC"_s, u"width: 8px"_s,
          u"border-radius: 4px"_s}},
        {u"QScrollBar::handle:vertical"_s,
         {u"background-color: #CBD5E0"_s, u"border-radius: 4px"_s, u"min-height: 20px"_s}},
        {u"QLineEdit"_s,
         {u"border: 1px solid #E2E8F0"_s, u"border-radius: 6px"_s, u"padding: 6px"_s,
          u"background-color: white"_s,
          u"font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', 'sans-serif'"_s,
          u"font-size: 10pt"_s}},
        {u"QLineEdit:focus"_s, {u"border-color: #10A37F"_s}},
        {u"QPushButton"_s,
         {u"background-color: #D97706"_s, u"color: white"_s, u"border: none"_s,
          u"border-radius: 6px"_s, u"padding: 8px 16px"_s, u"font-weight: 500"_s,
          u"font-size: 10pt"_s}},
        {u"QPushButton:hover"_s, {u"background-color: #B45309"_s}},
        {u"QListWidget"_s,
         {u"border: 1px solid #E2E8F0"_s, u"border-radius: 6px"_s, u"background-color: white"_s,
          u"outline: none"_s}},
        {u"QListWidget::item"_s, {u"padding: 6px"_s, u"border-bottom: 1px solid #F7FAFC"_s}},
        {u"QListWidget::item:selected"_s,
         {u"border-radius: 6px"_s, u"background-color: #FAD691"_s, u"color: #1A202C"_s}},
    };
    QCOMPARE(parse_rules(window->styleSheet()), expected);
}

void TestVellumine::splitter_sizes()
{
    QSplitter* split = splitter();
    QVERIFY(!split->isCollapsible(0));
    QVERIFY(!split->isCollapsible(1));

    // Before the window is shown the splitter has no final width yet; shown, it
    // is wider than 1000 pixels and spreads its width in the given ratio.
    show_window();
    const QList<int> sizes = split->sizes();
    QCOMPARE(sizes.size(), 2);
    const int total = sizes[0] + sizes[1];
    QVERIFY2(total > 1000, qPrintable(QString::number(total)));
    QVERIFY2(qAbs(sizes[0] * 700 - sizes[1] * 300) <= 1000,
             qPrintable(u"%1 : %2"_s.arg(sizes[0]).arg(sizes[1])));
}

void TestVellumine::splitter_drag_data()
{
    QTest::addColumn<int>("to_x");
    QTest::newRow("to the left edge") << 0;
    QTest::newRow("past the left edge") << -400;
    QTest::newRow("to the right edge") << 1200;
    QTest::newRow("past the right edge") << 1700;
}

// The handle is dragged with the mouse as a user would; neither pane vanishes
// and the sidebar keeps its minimum width.
void TestVellumine::splitter_drag()
{
    QFETCH(int, to_x);
    show_window();
    QSplitter* split = splitter();
    QSplitterHandle* handle = split->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    const QPoint target = handle->mapFrom(window.get(), QPoint(to_x, grip.y()));
    QTest::mouseMove(handle, QPoint((grip.x() + target.x()) / 2, grip.y()));
    QTest::mouseMove(handle, QPoint(target.x(), grip.y()));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(target.x(), grip.y()));

    const QList<int> sizes = split->sizes();
    QVERIFY2(sizes[0] >= 280, qPrintable(QString::number(sizes[0])));
    QVERIFY2(sizes[1] > 0, qPrintable(QString::number(sizes[1])));
    QVERIFY(pane(0)->isVisible());
    QVERIFY(pane(1)->isVisible());
    QCOMPARE(pane(0)->width(), sizes[0]);
    QVERIFY(pane(1)->width() >= pane(1)->minimumSizeHint().width());
    if (to_x <= 0) {
        QCOMPARE(sizes[0], 280);
    } else {
        // The drag did move the handle all the way.
        QCOMPARE(sizes[1], pane(1)->minimumSizeHint().width());
    }
}

void TestVellumine::icon_data()
{
    QTest::addColumn<bool>("from_source_dir");
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("working directory with images/icon.ico")
        << true << QList<int>{16, 32, 48, 64, 128, 256};
    QTest::newRow("working directory without it") << false << QList<int>{};
}

// Outside the installed form the icon comes from the working directory.
void TestVellumine::icon()
{
    QFETCH(bool, from_source_dir);
    QFETCH(QList<int>, sizes);

    QTemporaryDir empty_dir;
    QVERIFY(empty_dir.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(from_source_dir ? QStringLiteral(VELLUMINE_SOURCE_DIR)
                                             : empty_dir.path()));
    window = std::make_unique<Vellumine>();
    QVERIFY(QDir::setCurrent(previous));

    QList<int> available;
    for (const QSize& size : window->windowIcon().availableSizes()) {
        QCOMPARE(size.width(), size.height());
        available << size.width();
    }
    std::sort(available.begin(), available.end());
    QCOMPARE(available, sizes);
    if (from_source_dir) {
        // The icon's small picture is drawn, not empty.
        const QImage small = window->windowIcon().pixmap(16, 16).toImage();
        QVERIFY(small.pixelColor(8, 8).alpha() > 0);
    }
}

// What the style sheet promises, seen in a picture of the shown window.
void TestVellumine::colours()
{
    show_window();
    const QImage picture = window->grab().toImage();
    QVERIFY(!picture.isNull());
    const QWidget* const w = window.get();

    // The window's own background shows in the margin around the splitter.
    QCOMPARE(colour_at(picture, w, window->centralWidget(), QPoint(2, 2)), QColor(u"#F7FAFC"_s));

    for (const QLabel* header : {sidebar_header(), window->chat_header}) {
        const QPoint inside_padding(3, header->height() / 2);
        QCOMPARE(colour_at(picture, w, header, inside_padding), QColor(u"#EDE8D0"_s));
        // The "QFrame" rule draws its 1-pixel border around the label's own style.
        QCOMPARE(colour_at(picture, w, header, QPoint(0, header->height() / 2)),
                 QColor(u"#E2E8F0"_s));
    }

    // Every button, the disabled ones included: no rule names a disabled state.
    for (const QPushButton* button :
         {load_button(), window->clear_button, window->statistics_button}) {
        QCOMPARE(colour_at(picture, w, button, QPoint(3, button->height() / 2)),
                 QColor(u"#D97706"_s));
    }

    // The sidebar frame's white inside its border.
    QCOMPARE(colour_at(picture, w, pane(0), QPoint(3, pane(0)->height() - 3)), QColor(Qt::white));
}

// Other test programs share the X server and may take the focus or send the
// window a leave event at any time, so each try sets both states again before
// it takes the picture.
void TestVellumine::colours_of_states()
{
    show_window();
    const QWidget* const w = window.get();

    // The selected entry of the list, the search field once it can take the
    // focus, and the mouse over the load button.
    window->conversation_list->addItem(u"An entry"_s);
    window->conversation_list->setCurrentRow(0);
    window->search_bar->setEnabled(true);

    const QRect entry =
        window->conversation_list->visualItemRect(window->conversation_list->item(0));
    const QPoint entry_point = window->conversation_list->viewport()->mapTo(
        w, QPoint(entry.right() - 4, entry.center().y()));
    const QPoint button_point(3, load_button()->height() / 2);
    const QPoint field_border(0, window->search_bar->height() / 2);

    QColor entry_colour, button_colour, field_colour;
    const auto states_drawn = [&] {
        window->activateWindow();
        window->search_bar->setFocus();
        // The pointer comes from elsewhere in the window onto the button, so that
        // the button gets its enter event even after a leave in between.
        QTest::mouseMove(window->windowHandle(), entry_point);
        QTest::mouseMove(window->windowHandle(),
                         load_button()->mapTo(w, load_button()->rect().center()));
        const QImage picture = window->grab().toImage();
        entry_colour = picture.pixelColor(entry_point);
        button_colour = colour_at(picture, w, load_button(), button_point);
        field_colour = colour_at(picture, w, window->search_bar, field_border);
        return entry_colour == QColor(u"#FAD691"_s) && button_colour == QColor(u"#B45309"_s) &&
               field_colour == QColor(u"#10A37F"_s);
    };
    // QTRY evaluates its condition again after it first holds; the tries move
    // the pointer and grab anew, so the first success is kept rather than
    // asked for twice in a row.
    bool drawn = false;
    QTRY_VERIFY2_WITH_TIMEOUT(drawn || (drawn = states_drawn()),
                              qPrintable(u"entry %1, hovered button %2, focused field %3"_s.arg(
                                  entry_colour.name(), button_colour.name(), field_colour.name())),
                              20000);
}

QTEST_MAIN(TestVellumine)
#include "test_vellumine.moc"
