/*
 * Drives a SearchManager wired to a real list, web view and line edit, and checks what a user
 * would see after a search, a clear or a change of records. The widgets are built once and shared,
 * while each data row gets a fresh manager and a freshly loaded page. Searches run directly on the
 * manager or through the field's textChanged signal; the outcome is read from the list entries,
 * the recorded clicks, current_query and the page's HTML. Spies are created only after the setup
 * steps, so their counts belong to the call under test.
 */
#include "SearchFixtures.h"

#include <ConversationListItem.h>
#include <ConversationProcessor.h>
#include <memory>
#include <optional>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <SearchManager.h>
#include <time.h>
#include <unistd.h>
#include <WebEngineStartup.h>

using namespace Qt::StringLiterals;
using search_fixtures::Conversation;

namespace {

// What the view holds once it has loaded the no-match page.
const QString NO_MATCH_DOCUMENT =
    u"<html><head></head><body><h3>No conversations matched your search</h3></body></html>"_s;

// Marks entries made before the search under test, to see that none survive.
constexpr int STALE_ROLE = Qt::UserRole + 1;

// Load order as a load leaves it. Titles in UTC:
//   0 "Plan @ 03/02/2024 @ 10:11:12"
//   1 "Fridge decor"
//   2 "Magnet shopping @ 14/11/2023 @ 22:13:20"
//   3 "Straße names"
//   4 "Spanning"
std::vector<Conversation> fixture_conversations()
{
    // The texts are chosen to overlap: "magnet" is in the title and content of entry 2 but only in
    // the content of entry 1, and "2024" appears only in the title time made from 1706955072.
    // Entries with nullptr get a title without a time.
    return {
        {"Plan", 1706955072, {"We meet at noon", "Bring the map"}},
        {"Fridge decor", nullptr, {"I collect MAGNETS from trips", "Nice hobby"}},
        {"Magnet shopping", 1700000000, {"Where can I buy magnets?", "Try the hardware store."}},
        {"Straße names", nullptr, {"Ärger über die Straße", "Die ΟΔΟΣ heißt so"}},
        {"Spanning", nullptr, {"the end of one", "start of the next"}},
    };
}

// Must follow the order and times of the fixture; the hours hold only because the process runs in
// UTC.
const QStringList ALL_TITLES{u"Plan @ 03/02/2024 @ 10:11:12"_s, u"Fridge decor"_s,
                             u"Magnet shopping @ 14/11/2023 @ 22:13:20"_s, u"Straße names"_s,
                             u"Spanning"_s};

QStringList entry_texts(const QListWidget& list)
{
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts << list.item(row)->text();
    return texts;
}

// The view's document as Chromium serialises it; empty when it does not answer.
QString page_html(QWebEngineView& view)
{
    // The callback shares ownership of the result, so an answer that arrives after the wait has
    // timed out still writes to live memory. The optional tells "no answer yet" from an empty
    // document.
    auto html = std::make_shared<std::optional<QString>>();
    view.page()->toHtml([html](const QString& text) { *html = text; });
    if (!QTest::qWaitFor([&html] { return html->has_value(); }))
        return QString();
    return html->value_or(QString());
}

} // namespace

class TestSearchManager final : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it constructs the application object, which is the last moment
    // for the web engine preparation.
    static void initMain()
    {
        WebEngineStartup::prepare_before_application();
        // Titles carry times given as epoch seconds, shown in local time.
        qputenv("TZ", "UTC");
        // Makes the C library read the changed TZ.
        tzset();
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void search_data();
    void search();
    void clear_data();
    void clear();
    void set_conversations_keeps_a_reference();

private:
    // Owns the three widgets below through Qt's parent links; the raw pointers are only for
    // access.
    std::unique_ptr<QWidget> m_window;
    QListWidget* m_list = nullptr;
    QWebEngineView* m_view = nullptr;
    QLineEdit* m_field = nullptr;
    std::unique_ptr<SearchManager> m_manager;
    // The manager refers to this list instead of copying it, so it has to outlive every manager
    // that is given it.
    ConversationList m_records;
};

void TestSearchManager::initTestCase()
{
    // Lets QSignalSpy store the item pointer carried by itemClicked, which the tests read back
    // with value().
    qRegisterMetaType<QListWidgetItem*>();
    m_records = search_fixtures::conversation_list(fixture_conversations());

    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_field = new QLineEdit;
    m_list = new QListWidget;
    m_view = new QWebEngineView;
    layout->addWidget(m_field);
    layout->addWidget(m_list);
    layout->addWidget(m_view);
    m_window->resize(600, 600);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestSearchManager::init()
{
    m_list->clear();
    {
        // The field is emptied silently, so no textChanged slot runs while there is no manager.
        const QSignalBlocker blocker(m_field);
        m_field->clear();
    }
    // Waiting for this load to finish keeps its signals out of the later spies and gives the tests
    // a known page to find unchanged.
    QSignalSpy loaded(m_view, &QWebEngineView::loadFinished);
    m_view->setHtml(u"<p>page before the search</p>"_s);
    QVERIFY(loaded.wait());
    m_manager = std::make_unique<SearchManager>(m_list, m_view, m_field);
}

void TestSearchManager::cleanup()
{
    m_manager.reset();
    // Drops the textChanged connection made in clear(). Left in place, connections would add up
    // from row to row, and each text change would search and click more than once.
    m_field->disconnect(this);
}

void TestSearchManager::search_data()
{
    // The earlier queries run before the one under test. In a row that expects no no-match page
    // they must all have hits, or their own no-match page would replace the initial one.
    QTest::addColumn<bool>("with_records");
    QTest::addColumn<QStringList>("earlier_queries");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("current_query");
    QTest::addColumn<bool>("no_match_page");

    const QStringList magnet_hits{u"[Content] Fridge decor"_s,
                                  u"[Title + Content] Magnet shopping @ 14/11/2023 @ 22:13:20"_s};

    QTest::newRow("empty query: full list")
        << true << QStringList() << QString() << ALL_TITLES << QString() << false;
    QTest::newRow("blank query: full list, no labels")
        << true << QStringList() << u" \t "_s << ALL_TITLES << QString() << false;
    QTest::newRow("blank after a search: labels gone")
        << true << QStringList{u"magnet"_s} << u"  "_s << ALL_TITLES << QString() << false;
    QTest::newRow("hits in load order, not by kind")
        << true << QStringList() << u"magnet"_s << magnet_hits << u"magnet"_s << false;
    QTest::newRow("spaces around the query ignored")
        << true << QStringList() << u"  magnet \u00A0"_s << magnet_hits << u"magnet"_s << false;
    QTest::newRow("trailing space rebuilds and selects again")
        << true << QStringList{u"Magnet"_s} << u"Magnet "_s << magnet_hits << u"Magnet"_s << false;
    QTest::newRow("labels do not pile up")
        << true << QStringList{u"magnet"_s, u"Magnet s"_s, u"e"_s} << u"MAGNET"_s << magnet_hits
        << u"MAGNET"_s << false;
    QTest::newRow("date only in the title")
        << true << QStringList() << u"2024"_s
        << QStringList{u"[Title] Plan @ 03/02/2024 @ 10:11:12"_s} << u"2024"_s << false;
    QTest::newRow("@ finds every title with a time")
        << true << QStringList() << u"@"_s
        << QStringList{u"[Title] Plan @ 03/02/2024 @ 10:11:12"_s,
                       u"[Title] Magnet shopping @ 14/11/2023 @ 22:13:20"_s}
        << u"@"_s << false;
    // The title ends in "10:11:12" and the first message starts with "We meet", so "12 we" would
    // be found if the two were joined with a space.
    QTest::newRow("title and content are separate texts")
        << true << QStringList() << u"12 we"_s << QStringList() << u"12 we"_s << true;
    QTest::newRow("upper-case umlaut")
        << true << QStringList() << u"ÄRGER"_s << QStringList{u"[Content] Straße names"_s}
        << u"ÄRGER"_s << false;
    // Lower-casing gives "strasse" for the query but keeps "straße" in the text; full case folding
    // would turn ß into ss and make them equal.
    QTest::newRow("no case folding: STRASSE misses Straße")
        << true << QStringList() << u"STRASSE"_s << QStringList() << u"STRASSE"_s << true;
    QTest::newRow("ß matches ß") << true << QStringList() << u"STRAßE"_s
                                 << QStringList{u"[Title + Content] Straße names"_s} << u"STRAßE"_s
                                 << false;
    QTest::newRow("final sigma on both sides")
        << true << QStringList() << u"ΟΔΟΣ"_s << QStringList{u"[Content] Straße names"_s}
        << u"ΟΔΟΣ"_s << false;
    // "one" ends the first message and "start" begins the second, so the hit exists only across
    // the join.
    QTest::newRow("query spanning two messages")
        << true << QStringList() << u"one start"_s << QStringList{u"[Content] Spanning"_s}
        << u"one start"_s << false;
    QTest::newRow("no hit: empty list and no-match page")
        << true << QStringList{u"magnet"_s} << u"zzqqxx"_s << QStringList() << u"zzqqxx"_s << true;
    QTest::newRow("no records, with a query")
        << false << QStringList() << u"magnet"_s << QStringList() << u"magnet"_s << true;
    // Unlike the row above, an empty query leaves the page alone even though the list ends up
    // empty.
    QTest::newRow("no records, empty query: nothing shown")
        << false << QStringList() << QString() << QStringList() << QString() << false;
}

void TestSearchManager::search()
{
    QFETCH(bool, with_records);
    QFETCH(QStringList, earlier_queries);
    QFETCH(QString, query);
    QFETCH(QStringList, entries);
    QFETCH(QString, current_query);
    QFETCH(bool, no_match_page);

    if (with_records)
        m_manager->set_conversations(m_records);
    for (const QString& earlier : earlier_queries)
        m_manager->search(earlier);
    // Whatever the list holds now must be thrown away, and another row than
    // the first be current, so a repeated search shows that it selects anew.
    m_list->addItem(u"stale entry"_s);
    for (int row = 0; row < m_list->count(); ++row)
        m_list->item(row)->setData(STALE_ROLE, true);
    m_list->setCurrentRow(m_list->count() - 1);

    QSignalSpy clicks(m_list, &QListWidget::itemClicked);
    QSignalSpy loads(m_view, &QWebEngineView::loadStarted);
    // The window builds the page of the clicked entry with the current query.
    QStringList queries_when_clicked;
    // The slot runs while the click is being emitted, so it records the query as it stood then. A
    // manager that updated current_query after selecting would pass the later comparison but fail
    // this one.
    connect(m_list, &QListWidget::itemClicked, this,
            [&] { queries_when_clicked << m_manager->current_query; });
    m_manager->search(query);
    // The slot refers to a local variable, so it is removed before the first check that could
    // return early. The spies are separate receivers and keep their connections.
    m_list->disconnect(this);

    QCOMPARE(entry_texts(*m_list), entries);
    QCOMPARE(m_manager->current_query, current_query);
    for (int row = 0; row < m_list->count(); ++row) {
        // The stale entry is a plain QListWidgetItem, so this cast would fail on it too.
        auto* item = dynamic_cast<ConversationListItem*>(m_list->item(row));
        QVERIFY(item);
        QVERIFY(!item->data(STALE_ROLE).isValid());
        // Any label stands in front of the title: "[Content] Fridge decor" still ends with "Fridge
        // decor". This ties the conversation held by the item to the text it shows.
        QVERIFY(item->text().endsWith(
            ConversationProcessor::generate_title(item->conversation.value())));
    }
    if (entries.isEmpty()) {
        QCOMPARE(clicks.count(), 0);
    } else {
        QCOMPARE(m_list->currentRow(), 0);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).value<QListWidgetItem*>(), m_list->item(0));
        QCOMPARE(queries_when_clicked, QStringList{current_query});
    }
    if (no_match_page) {
        // The page loads asynchronously, so the document is fetched again until it matches or the
        // time runs out.
        QTRY_COMPARE(page_html(*m_view), NO_MATCH_DOCUMENT);
    } else {
        // A page given to the view starts loading a moment later, before the
        // view answers a question about its document.
        const QString page = page_html(*m_view);
        QCOMPARE(loads.count(), 0);
        QCOMPARE(page, u"<html><head></head><body><p>page before the search</p></body></html>"_s);
    }
}

void TestSearchManager::clear_data()
{
    QTest::addColumn<QString>("field_text");
    QTest::addColumn<int>("text_changes");
    QTest::addColumn<int>("clicks_expected");

    // A field that held text answers clear with textChanged, and the window's
    // search("") shows the first conversation before clear does it again.
    QTest::newRow("filled field") << u"magnet"_s << 1 << 2;
    // Emptying this field still changes its text, though a query of spaces counts as blank.
    QTest::newRow("field of spaces") << u"   "_s << 1 << 2;
    QTest::newRow("empty field") << QString() << 0 << 1;
}

void TestSearchManager::clear()
{
    QFETCH(QString, field_text);
    QFETCH(int, text_changes);
    QFETCH(int, clicks_expected);

    // Plays the part of the window, which searches whenever the field changes.
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_manager->search(text); });
    m_manager->set_conversations(m_records);
    // Fills the list for the empty-field row, where setText changes nothing and so triggers no
    // search.
    m_manager->search(QString());
    m_field->setText(field_text);
    // Moves the selection off the first row, so that finding row 0 current afterwards shows that
    // clear selected it.
    m_list->setCurrentRow(m_list->count() - 1);

    QSignalSpy changes(m_field, &QLineEdit::textChanged);
    QSignalSpy clicks(m_list, &QListWidget::itemClicked);
    m_manager->clear();

    QCOMPARE(m_field->text(), QString());
    QCOMPARE(changes.count(), text_changes);
    QCOMPARE(m_manager->current_query, QString());
    QCOMPARE(entry_texts(*m_list), ALL_TITLES);
    QCOMPARE(m_list->currentRow(), 0);
    QCOMPARE(clicks.count(), clicks_expected);
    // Only the last click is compared, because rebuilding the list may have deleted the item of an
    // earlier one.
    QCOMPARE(clicks.last().at(0).value<QListWidgetItem*>(), m_list->item(0));
}

void TestSearchManager::set_conversations_keeps_a_reference()
{
    ConversationList window_records =
        search_fixtures::conversation_list({{"Old load", nullptr, {"old text"}}});
    // No records are set yet, so this leaves an empty list with "old" as the current query.
    m_manager->search(u"old"_s);
    QSignalSpy clicks(m_list, &QListWidget::itemClicked);

    // The new records contain "old", yet the list stays empty: setting them starts no search, and
    // the caller has to search again.
    m_manager->set_conversations(window_records);
    QCOMPARE(m_list->count(), 0);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(m_manager->current_query, u"old"_s);

    // The window empties and refills its list in place on the next load.
    window_records = search_fixtures::conversation_list(
        {{"New load", nullptr, {"new text"}}, {"Newer load", nullptr, {"more text"}}});
    // There is no second set_conversations call, so a manager holding a copy would still list "Old
    // load" here.
    m_manager->search(QString());
    QCOMPARE(entry_texts(*m_list), (QStringList{u"New load"_s, u"Newer load"_s}));
}

QTEST_MAIN(TestSearchManager)
#include "test_search_manager.moc"
