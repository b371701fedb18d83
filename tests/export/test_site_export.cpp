// The site that SiteExport writes, opened from disk in the project's web
// engine with every request that is not for a file refused: the index is laid
// out as the window, lists every conversation and searches as the window's
// search does, typed or asked for by the address, shows the page of an entry
// beside its list, with the query highlighted as the window's renderer
// highlights it, and keeps what it shows in the address and the history; a
// page typesets its formulas from the site's own copy of MathJax, and the
// statistics page shows the figures and leads to the conversations in the
// index.

#include "WebViewTesting.h"

#include <boost/json.hpp>
#include <ConversationMatcher.h>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <ctime>
#include <ExportFolder.h>
#include <ExportGenerator.h>
#include <ExportReader.h>
#include <LocalMathJax.h>
#include <MarkdownConverter.h>
#include <MessageExtractor.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <SiteExport.h>
#include <SiteIndex.h>
#include <SiteMathJax.h>
#include <SiteStatisticsPage.h>
#include <StatisticsCalculator.h>
#include <SvgChart.h>
#include <TextRules.h>
#include <unicode/utf8.h>
#include <WebEngineStartup.h>

using namespace Qt::StringLiterals;
using namespace WebViewTesting;

namespace {

// A machine without a network, for a site that must not need one: every
// request that is not for a file is refused, and every request is kept.
class NetworkCut final : public QWebEngineUrlRequestInterceptor
{
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QMutexLocker lock(&m_mutex);
        m_requested << info.requestUrl();
        if (info.requestUrl().scheme() != u"file"_s)
            info.block(true);
    }

    void forget()
    {
        const QMutexLocker lock(&m_mutex);
        m_requested.clear();
    }

    // The requests for anything but a file inside `folder`.
    QStringList outside(const QString& folder)
    {
        const QMutexLocker lock(&m_mutex);
        QStringList outside;
        for (const QUrl& url : std::as_const(m_requested)) {
            if (!url.isLocalFile() || !url.toLocalFile().startsWith(folder + u'/'))
                outside << url.toString();
        }
        return outside;
    }

private:
    // The engine may call the interceptor on its IO thread.
    QMutex m_mutex;
    QList<QUrl> m_requested;
};

boost::json::value conversation(std::string_view title, double create_time,
                                const std::vector<std::string>& messages)
{
    boost::json::object mapping;
    std::string parent = "root";
    boost::json::object root;
    root["message"] = nullptr;
    root["parent"] = nullptr;
    root["children"] = boost::json::array();
    mapping[parent] = std::move(root);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string id = "node-" + std::to_string(i);
        mapping[parent].as_object()["children"].as_array().emplace_back(id);
        boost::json::object message;
        message["author"] = boost::json::object{{"role", i % 2 == 0 ? "user" : "assistant"}};
        message["create_time"] = create_time + static_cast<double>(i);
        message["content"] = boost::json::object{{"content_type", "text"},
                                                 {"parts", boost::json::array{messages[i]}}};
        boost::json::object node;
        node["parent"] = parent;
        node["children"] = boost::json::array();
        node["message"] = std::move(message);
        mapping[id] = std::move(node);
        parent = id;
    }
    boost::json::object record;
    record["title"] = title;
    record["create_time"] = create_time;
    record["mapping"] = std::move(mapping);
    return record;
}

// Conversations whose texts the search must treat exactly as the window's:
// cases that lower-casing changes in more than one way, characters that
// look alike, a query across two messages.
const boost::json::array HAND_MADE{
    conversation("Magnets and fields", 1700000000,
                 {"How do magnets work?", "A **magnet** makes a field: \\(B = \\mu_0 H\\).",
                  "And \\[\\int_0^1 x\\,dx\\] and water $\\ce{H2O}$?", "Yes."}),
    conversation("Ελλάδα ταξίδι 🚀", 1700000300,
                 {"Πού να πάω στην ΟΔΟΣ Ελλάδα;",
                  "Η οδός είναι στην Κρήτη 🙂 ΣΑΣ."}),
    conversation(
        "Straße in İstanbul", 1700000200,
        {"Die Straße und die STRASSE", "İstanbul has a 3 \u212A (Kelvin) drop, cafe\u0301"}),
    conversation("Sea poem", 1700000100,
                 {"Write about the sea at night for the children who love boats",
                  "The sea at night is dark and wide.", "<b>bold</b> a.b 100% #q= +1"}),
    conversation("\u00A0Spaces\u0085and separators\u001C", 1699999000,
                 {"\u00A0text with\u0085 odd white\u001C space\uFEFF inside"}),
};

struct Site
{
    QString folder;
    ConversationList conversations;
    QStringList titles;
};

QString write_json(const QString& path, const boost::json::array& records)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QByteArray::fromStdString(boost::json::serialize(records)));
    return path;
}

// The entries of the window's list once its search field holds `query`.
QStringList window_entries(const Site& site, const QString& query)
{
    const QString current_query = TextRules::trimmed(query);
    if (current_query.isEmpty())
        return site.titles;
    QStringList entries;
    for (const ConversationHit& hit :
         ConversationMatcher::find_hits(site.conversations, current_query))
        entries.append(label(hit.match_type()) + u' ' + hit.title);
    return entries;
}

QUrl index_url(const Site& site, const QString& query = {})
{
    const QUrl index = QUrl::fromLocalFile(QDir(site.folder).filePath(u"index.html"_s));
    if (query.isNull())
        return index;
    return QUrl(index.toString() + u"#q="_s + QString::fromLatin1(QUrl::toPercentEncoding(query)));
}

// What the index shows: the field's text, the texts of the entries that are
// not hidden, whether the no-match heading shows, and the current entry. The
// texts come percent-encoded: the view hands a result's texts over through
// QString::fromUtf8, which drops a leading U+FEFF.
const QString INDEX_STATE = uR"js(({
    field: encodeURIComponent(document.getElementById('search').value),
    enabled: !document.getElementById('search').disabled,
    entries: Array.from(document.querySelectorAll('#conversations li'))
                  .filter(entry => !entry.hidden).map(entry => entry.textContent),
    rendered: Array.from(document.querySelectorAll('#conversations li'))
                  .filter(entry => entry.getClientRects().length > 0).length,
    no_match: !document.getElementById('no-match').hidden,
    current: (document.querySelector('#conversations li.current') || {}).textContent || null,
    hash: location.hash
}))js"_s;

struct IndexState
{
    QString field;
    bool enabled = false;
    QStringList entries;
    qsizetype rendered = 0; // entries that have a box in the page
    bool no_match = false;
    QString current;
    QString hash;
};

IndexState index_state(QWebEnginePage* page)
{
    const QVariantMap state = run_js(page, INDEX_STATE).toMap();
    IndexState result;
    result.field = TextRules::to_qstring(
        QByteArray::fromPercentEncoding(state.value(u"field"_s).toString().toLatin1())
            .toStdString());
    result.enabled = state.value(u"enabled"_s).toBool();
    result.entries = state.value(u"entries"_s).toStringList();
    result.rendered = state.value(u"rendered"_s).toInt();
    result.no_match = state.value(u"no_match"_s).toBool();
    result.current = state.value(u"current"_s).toString();
    result.hash = state.value(u"hash"_s).toString();
    return result;
}

// The box of the element that the script `element` gives, in the view's
// coordinates; an element inside the chat area's frame is given as
// `frame.querySelector(...)` and its box is moved by the frame's.
const QString BOX = uR"js((() => {
    const iframe = document.querySelector('#chat iframe');
    const frame = iframe ? iframe.contentDocument : null;
    const element = %1;
    if (!element)
        return null;
    const box = element.getBoundingClientRect();
    const inside = frame && element.ownerDocument === frame;
    const offset = inside ? iframe.getBoundingClientRect() : {left: 0, top: 0};
    return [box.left + offset.left, box.top + offset.top, box.width, box.height];
})())js"_s;

QRectF box(QWebEnginePage* page, const QString& element)
{
    const QVariantList box = run_js(page, BOX.arg(element)).toList();
    if (box.size() != 4)
        return {};
    return {box.at(0).toDouble(), box.at(1).toDouble(), box.at(2).toDouble(), box.at(3).toDouble()};
}

// Clicks the middle of the element that `element` gives, as a user.
bool click(QWebEngineView* view, const QString& element)
{
    const QRectF found = box(view->page(), element);
    if (found.isEmpty())
        return false;
    const QPoint centre = found.center().toPoint();
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseMove(target, centre);
    QTest::mouseClick(target, Qt::LeftButton, {}, centre);
    return true;
}

QString entry_element(qsizetype position)
{
    return u"document.querySelectorAll('#conversations li')[%1]"_s.arg(position);
}

// What the chat area shows, and around it: the frame's file and address
// (its document's title and highlights once it has loaded), the header, the
// address of the index, which panes are in view, the list's scroll and the
// current entry.
const QString CHAT_STATE = uR"js((() => {
    const iframe = document.querySelector('#chat iframe');
    const frame = iframe ? iframe.contentDocument : null;
    const loaded = !!frame && frame.readyState === 'complete' &&
        decodeURIComponent(frame.URL).endsWith('/' + decodeURIComponent(iframe.getAttribute('src')));
    const way_back = loaded ? frame.querySelector('.site-index-link') : null;
    return {
        frames: document.querySelectorAll('iframe').length,
        src: iframe ? encodeURIComponent(decodeURIComponent(iframe.getAttribute('src'))) : '',
        title: loaded ? encodeURIComponent(frame.title) : '',
        highlights: loaded ? frame.querySelectorAll('.highlight').length : -1,
        way_back: !!way_back && way_back.getClientRects().length > 0,
        header: encodeURIComponent(document.getElementById('chat-title').textContent),
        hash: location.hash,
        index: location.href.split('#')[0],
        sidebar: document.querySelector('.sidebar').getClientRects().length > 0,
        chat: document.querySelector('.chat-area').getClientRects().length > 0,
        to_list: document.getElementById('to-list').getClientRects().length > 0,
        scroll: document.getElementById('conversations').scrollTop,
        current: encodeURIComponent(
            (document.querySelector('#conversations li.current') || {}).textContent || '')
    };
})())js"_s;

struct ChatState
{
    int frames = 0;
    QString src;        // the frame's address, relative to the index, decoded
    QString title;      // the frame's document's title, once loaded
    int highlights = 0; // its highlights; -1 before it has loaded
    bool way_back = false;
    QString header;
    QString hash; // the index's own fragment, decoded
    QString index;
    bool sidebar = false;
    bool chat = false;
    bool to_list = false;
    double scroll = 0;
    QString current;
};

QString decoded(const QVariant& value)
{
    return QUrl::fromPercentEncoding(value.toString().toLatin1());
}

ChatState chat_state(QWebEnginePage* page)
{
    const QVariantMap state = run_js(page, CHAT_STATE).toMap();
    ChatState result;
    result.frames = state.value(u"frames"_s).toInt();
    result.src = decoded(state.value(u"src"_s));
    result.title = decoded(state.value(u"title"_s));
    result.highlights = state.value(u"highlights"_s).toInt();
    result.way_back = state.value(u"way_back"_s).toBool();
    result.header = decoded(state.value(u"header"_s));
    result.hash = decoded(state.value(u"hash"_s));
    result.index = state.value(u"index"_s).toString();
    result.sidebar = state.value(u"sidebar"_s).toBool();
    result.chat = state.value(u"chat"_s).toBool();
    result.to_list = state.value(u"to_list"_s).toBool();
    result.scroll = state.value(u"scroll"_s).toDouble();
    result.current = decoded(state.value(u"current"_s));
    return result;
}

// The address of a page shown with `query` highlighted.
QString page_address(const QString& page, const QString& query)
{
    return query.isEmpty() ? page : page + u"#q="_s + query;
}

// The highlights of a page and the folds it opens: each highlight's text
// with the block it is in (which MathJax, typesetting the formulas around it
// sooner or later, leaves as it is), each fold open or closed.
const QString HIGHLIGHTS = uR"js((() => {
    const BLOCKS = '.message-content, .thought, .canvas-content, .canvas-header, summary, ' +
                   '.reasoning-line, .message-header, .branch-version';
    const blocks = Array.from(document.querySelectorAll(BLOCKS));
    return {
        highlights: Array.from(document.querySelectorAll('.highlight')).map(mark =>
            blocks.indexOf(mark.closest(BLOCKS)) + ':' + encodeURIComponent(mark.textContent)),
        folds: Array.from(document.querySelectorAll('details')).map(fold => fold.open)
    };
})())js"_s;

QStringList highlights(QWebEnginePage* page, QVariantList* folds)
{
    const QVariantMap found = run_js(page, HIGHLIGHTS).toMap();
    *folds = found.value(u"folds"_s).toList();
    QStringList marks;
    for (const QVariant& mark : found.value(u"highlights"_s).toList())
        marks << QUrl::fromPercentEncoding(mark.toString().toUtf8());
    return marks;
}

} // namespace

class TestSiteExport final : public QObject
{
    Q_OBJECT

public:
    // Titles show local times; the test and the export agree on the zone.
    static void initMain()
    {
        qputenv("TZ", "UTC");
        tzset();
        WebEngineStartup::prepare_before_application();
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void index_lists_every_conversation_data();
    void index_lists_every_conversation();
    void address_query_searches_as_the_window_data();
    void address_query_searches_as_the_window();
    void typing_searches_on_every_keystroke();
    void query_lower_case_is_the_search_s_data();
    void query_lower_case_is_the_search_s();
    void page_typesets_its_formulas_offline();
    void first_screen_shows_the_search_and_the_list_data();
    void first_screen_shows_the_search_and_the_list();
    void click_shows_the_page_beside_the_list();
    void address_shows_page_and_query_data();
    void address_shows_page_and_query();
    void back_and_forward_move_between_conversations();
    void keys_move_the_current_entry_and_enter_shows_it();
    void narrow_window_takes_turns();
    void page_alone_keeps_its_way_back();
    void page_highlights_the_query_as_the_renderer_data();
    void page_highlights_the_query_as_the_renderer();
    void statistics_page_shows_the_figures_offline();
    void statistics_beside_the_list_keep_the_search();

private:
    bool write_site(const QString& export_file, Site& site);
    // The site's page at `position` with `query` highlighted by the renderer
    // itself, written beside the site's pages.
    QUrl renderer_page(const Site& site, qsizetype position, const QString& query);
    bool load(const QUrl& url);
    QString file_text(const QString& path) const;

    QTemporaryDir m_dir;
    Site m_hand_made;
    Site m_generated;
    Site m_folds; // reasoning, tool work and canvas documents in their folds
    NetworkCut m_network;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEngineView> m_view;
};

bool TestSiteExport::write_site(const QString& export_file, Site& site)
{
    ExportReadResult loaded = ExportReader::read_file(export_file);
    if (!loaded.error.isEmpty())
        return false;
    site.conversations = std::move(loaded.conversations);
    for (const ConversationRecord& record : site.conversations)
        site.titles << ConversationProcessor::generate_title(record.value());
    site.folder = export_file + u".site"_s;

    const SiteMathJax mathjax(LocalMathJax::directory());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md, mathjax.script_location(), mathjax.integrity());
    const ExportFolder folder(site.folder);
    QString error;
    const bool written =
        SiteExport(folder, mathjax)
            .write(
                site.conversations, site.titles,
                [&](qsizetype position) {
                    return renderer.render_conversation(
                        site.conversations[static_cast<std::size_t>(position)].value());
                },
                false, {}, &error);
    if (!written)
        qWarning("%s", qPrintable(error));
    return written;
}

bool TestSiteExport::load(const QUrl& url)
{
    // From a blank page, so that a new query is a new load, not a jump in
    // the same document.
    QSignalSpy blank(m_view.get(), &QWebEngineView::loadFinished);
    m_view->load(QUrl(u"about:blank"_s));
    if (!blank.wait(20000))
        return false;
    m_network.forget();
    QSignalSpy loaded(m_view.get(), &QWebEngineView::loadFinished);
    m_view->load(url);
    return loaded.wait(60000) && loaded.first().first().toBool();
}

QString TestSiteExport::file_text(const QString& path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestSiteExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(write_site(write_json(m_dir.filePath(u"hand-made.json"_s), HAND_MADE), m_hand_made));
    const QString generated = m_dir.filePath(u"generated.json"_s);
    // More conversations than one piece of search data holds.
    QVERIFY(ExportGenerator::write(
        generated, {u"--conversations"_s, u"230"_s, u"--messages"_s, u"3"_s, u"--seed"_s, u"5"_s}));
    QVERIFY(write_site(generated, m_generated));
    QVERIFY(m_generated.conversations.size() > 200);
    const QString folds = m_dir.filePath(u"folds.json"_s);
    QVERIFY(ExportGenerator::write(folds, {u"--conversations"_s, u"12"_s, u"--messages"_s, u"4"_s,
                                           u"--seed"_s, u"3"_s, u"--thinking"_s, u"--tools"_s,
                                           u"--canvas"_s}));
    QVERIFY(write_site(folds, m_folds));

    m_profile = std::make_unique<QWebEngineProfile>();
    m_profile->setUrlRequestInterceptor(&m_network);
    m_view = std::make_unique<QWebEngineView>();
    m_view->setPage(new QWebEnginePage(m_profile.get(), m_view.get()));
    m_view->resize(900, 700);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestSiteExport::init()
{
    // The size the tests that do not ask for one of their own assume.
    m_view->resize(900, 700);
}

QUrl TestSiteExport::renderer_page(const Site& site, qsizetype position, const QString& query)
{
    const SiteMathJax mathjax(LocalMathJax::directory());
    const MarkdownConverter md;
    const ConversationRenderer renderer(md, mathjax.script_location(), mathjax.integrity());
    const QString path = QDir(site.folder).filePath(u"rendered-%1.html"_s.arg(position));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(SiteExport::page_document(
                   site.titles.at(position),
                   renderer.render_conversation(
                       site.conversations[static_cast<std::size_t>(position)].value(), query))
                   .toUtf8());
    return QUrl::fromLocalFile(path);
}

void TestSiteExport::cleanupTestCase()
{
    // The page goes before its profile.
    m_view.reset();
    m_profile.reset();
}

void TestSiteExport::index_lists_every_conversation_data()
{
    QTest::addColumn<bool>("generated");
    QTest::newRow("hand-made") << false;
    QTest::newRow("generated, two pieces of search data") << true;
}

void TestSiteExport::index_lists_every_conversation()
{
    QFETCH(bool, generated);
    const Site& site = generated ? m_generated : m_hand_made;
    QVERIFY(load(index_url(site)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    const IndexState state = index_state(m_view->page());
    QCOMPARE(state.entries, site.titles);
    QCOMPARE(state.current, site.titles.first());
    QVERIFY(!state.no_match);
    QCOMPARE(state.field, QString());
    // Each entry links to its conversation's page, beside the index.
    const QVariantList links = run_js(m_view->page(), uR"js(
        Array.from(document.querySelectorAll('#conversations a')).map(a => a.href))js"_s)
                                   .toList();
    QCOMPARE(links.size(), site.titles.size());
    for (qsizetype i = 0; i < links.size(); ++i) {
        const QString page = QUrl(links.at(i).toString()).toLocalFile();
        QCOMPARE(page, QDir(site.folder).filePath(SiteExport::page_file_name(i, links.size())));
        QVERIFY(QFileInfo(page).isFile());
    }
    QCOMPARE(m_network.outside(site.folder), QStringList());
}

void TestSiteExport::address_query_searches_as_the_window_data()
{
    QTest::addColumn<bool>("generated");
    QTest::addColumn<QString>("query");

    const QList<std::pair<const char*, QString>> hand_made{
        {"title and content", u"magnet"_s},
        {"capitals", u"MAGNET"_s},
        {"white space around", u"  magnet \t"_s},
        {"Unicode white space and separators around", u"\u0085\u00A0magnet\u001C\u3000"_s},
        {"a byte-order mark is no white space", u"\uFEFFmagnet"_s},
        {"inner odd white space", u"with\u0085 odd"_s},
        {"date in the title", u"2023"_s},
        {"time in every title", u"@"_s},
        {"final sigma in the query", u"ΟΔΟΣ"_s},
        {"sigma with an accent", u"ΟΔΌΣ"_s},
        {"a sigma alone", u"Σ"_s},
        {"no case folding", u"STRASSE"_s},
        {"sharp s", u"STRAßE"_s},
        {"dotted capital I", u"İSTANBUL"_s},
        {"plain i does not find dotted I", u"istanbul"_s},
        {"Kelvin sign", u"3 \u212A"_s},
        {"combining accent is not the composed letter", u"café"_s},
        {"combining accent", u"cafe\u0301"_s},
        {"emoji", u"🚀"_s},
        {"across two messages", u"boats the sea"_s},
        {"markup and specials taken literally", u"<b>bold</b> a.b 100% #q= +1"_s},
        {"a dot is no wildcard", u"a.c"_s},
        {"nothing found", u"no such words anywhere"_s},
        {"blank", u" \t "_s},
        {"empty", QString()},
    };
    for (const auto& [name, query] : hand_made)
        QTest::newRow(name) << false << query;
    QTest::newRow("generated, common word") << true << u"the"_s;
    QTest::newRow("generated, mixed case") << true << u"ÄrGeR"_s;
    QTest::newRow("generated, no case folding") << true << u"STRASSE"_s;
    QTest::newRow("generated, Cyrillic capitals") << true << u"МОСКВА"_s;
    QTest::newRow("generated, Hangul") << true << u"데이터"_s;
    QTest::newRow("generated, formula markup") << true << u"\\frac{1}"_s;
}

void TestSiteExport::address_query_searches_as_the_window()
{
    QFETCH(bool, generated);
    QFETCH(QString, query);
    const Site& site = generated ? m_generated : m_hand_made;
    const QStringList expected = window_entries(site, query);

    QVERIFY(load(index_url(site, query.isNull() ? u""_s : query)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    const IndexState state = index_state(m_view->page());
    QCOMPARE(state.field, query.isNull() ? QString() : query);
    QCOMPARE(state.entries, expected);
    QCOMPARE(state.rendered, expected.size()); // the others take no room
    QCOMPARE(state.no_match, expected.isEmpty());
    QCOMPARE(state.current, expected.value(0));
    QCOMPARE(m_network.outside(site.folder), QStringList());
}

void TestSiteExport::typing_searches_on_every_keystroke()
{
    QVERIFY(load(index_url(m_hand_made)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    QVERIFY(click_element(m_view.get(), u"search"_s));
    QWidget* keys = m_view->focusProxy();
    QVERIFY(keys != nullptr);

    QString typed;
    for (const QChar c : u"Sea A"_s) {
        QTest::keyClicks(keys, QString(c));
        typed += c;
        QTRY_COMPARE(index_state(m_view->page()).field, typed);
        const IndexState state = index_state(m_view->page());
        QCOMPARE(state.entries, window_entries(m_hand_made, typed));
        // The address keeps the query, so that the search can be bookmarked.
        QCOMPARE(QUrl::fromPercentEncoding(state.hash.toLatin1()), u"#q="_s + typed);
    }
    QTest::keyClick(keys, Qt::Key_Backspace);
    typed.chop(1);
    QTRY_COMPARE(index_state(m_view->page()).field, typed);
    QCOMPARE(index_state(m_view->page()).entries, window_entries(m_hand_made, typed));

    // Once typing pauses, the chat area shows the first hit, the query
    // highlighted, as the window shows its first row.
    const QString first = window_entries(m_hand_made, typed).first();
    const qsizetype position = m_hand_made.titles.indexOf(first.section(u"] "_s, 1));
    QVERIFY(position >= 0);
    const QString page = SiteExport::page_file_name(position, m_hand_made.titles.size());
    QTRY_COMPARE(chat_state(m_view->page()).title, m_hand_made.titles.at(position));
    QCOMPARE(chat_state(m_view->page()).src, page_address(page, TextRules::trimmed(typed)));
    QCOMPARE(chat_state(m_view->page()).header, first);

    // Enter shows the current entry there too, now as a page asked for.
    QTest::keyClick(keys, Qt::Key_Return);
    QTRY_COMPARE(chat_state(m_view->page()).hash, u"#q="_s + typed + u"&c="_s + page);
    QCOMPARE(chat_state(m_view->page()).src, page_address(page, TextRules::trimmed(typed)));
    QCOMPARE(m_view->url().adjusted(QUrl::RemoveFragment), index_url(m_hand_made));

    // Clear ends the search, and the chat area shows the first conversation.
    QVERIFY(load(index_url(m_hand_made, u"magnet"_s)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    QVERIFY(click_element(m_view.get(), u"clear"_s));
    QTRY_COMPARE(index_state(m_view->page()).field, QString());
    const IndexState cleared = index_state(m_view->page());
    QCOMPARE(cleared.entries, m_hand_made.titles);
    QCOMPARE(cleared.hash, QString());
    QTRY_COMPARE(chat_state(m_view->page()).title, m_hand_made.titles.first());
    QCOMPARE(chat_state(m_view->page()).highlights, 0);
}

void TestSiteExport::query_lower_case_is_the_search_s_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("every code point alone") << u"code points"_s;
    QTest::newRow("final sigma and other contexts") << u"contexts"_s;
    QTest::newRow("the generator's texts") << u"generated"_s;
}

// The index lower-cases the query with JavaScript's toLowerCase and finds it
// in texts that the search's own rules lower-cased; the two must agree.
void TestSiteExport::query_lower_case_is_the_search_s()
{
    QFETCH(QString, kind);
    QStringList texts;
    if (kind == u"code points"_s) {
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (c < 0xD800 || c > 0xDFFF)
                texts << QString::fromUcs4(&c, 1);
        }
    } else if (kind == u"contexts"_s) {
        texts = {u"ΣΑΣ"_s,      u"ΟΔΟΣ."_s,      u"Σ"_s,         u"AΣ"_s,      u"AΣB"_s,
                 u"AΣ\u0301"_s, u"A\u0301Σ"_s,   u"A'Σ"_s,       u"AΣ'B"_s,    u"A.Σ"_s,
                 u"1Σ"_s,       u"ΑΣ 🙂"_s,  u"ΑΣ\u00ADB"_s, u"İİ"_s,      u"I\u0307"_s,
                 u"ẞ"_s,        u"ǅ"_s,          u"ΐ"_s,         u"ﬃ"_s,       u"Ⅻ"_s,
                 u"𐐀𐐁"_s,       u"\U0001E900"_s, u"Ａｂ"_s,      u"ΑΣ\uFFFD"_s};
    } else {
        for (const ConversationRecord& record : m_generated.conversations) {
            texts << ConversationProcessor::generate_title(record.value());
            texts << TextRules::to_qstring(ConversationProcessor::get_content_text(record.value()));
        }
    }
    QVERIFY(load(QUrl::fromLocalFile(QDir(m_hand_made.folder).filePath(u"index.html"_s))));
    const QByteArray json =
        QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
    const QVariantList lowered =
        run_js(m_view->page(), u"%1.map(text => text.toLowerCase())"_s.arg(QString::fromUtf8(json)),
               60000)
            .toList();
    QCOMPARE(lowered.size(), texts.size());
    qsizetype differences = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QByteArray text = texts.at(i).toUtf8();
        const QString expected = TextRules::to_qstring(
            TextRules::lower_cased(std::string_view(text.constData(), text.size())));
        if (lowered.at(i).toString() != expected) {
            if (++differences < 10)
                qWarning("%s: JavaScript %s, the search %s", text.constData(),
                         qPrintable(lowered.at(i).toString()), qPrintable(expected));
        }
    }
    QCOMPARE(differences, 0);
}

void TestSiteExport::page_typesets_its_formulas_offline()
{
    if (!SiteMathJax(LocalMathJax::directory()).has_copy())
        QSKIP("this build has no copy of MathJax (no npm when it was configured)");
    qsizetype position = -1;
    for (qsizetype i = 0; i < m_hand_made.titles.size() && position < 0; ++i) {
        if (m_hand_made.titles.at(i).startsWith(u"Magnets and fields"_s))
            position = i;
    }
    QVERIFY(position >= 0);
    const QString page =
        QDir(m_hand_made.folder)
            .filePath(SiteExport::page_file_name(position, m_hand_made.titles.size()));
    QVERIFY(load(QUrl::fromLocalFile(page)));

    const auto typeset = [this] {
        return run_js(m_view->page(), uR"js([
            window.MathJax && MathJax.version,
            document.querySelectorAll('.message-content mjx-container').length,
            document.querySelectorAll('mjx-merror').length,
            !!(MathJax._ && MathJax._.ui && MathJax._.ui.safe),
            !!MathJax._.input.tex.mhchem,
            [...document.fonts].some(f => f.family.startsWith('MJXTEX') && f.status === 'loaded')
        ].join('|'))js"_s)
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(typeset(), u"3.2.2|3|0|true|true|true"_s, 30000);
    // The way back to the index.
    QCOMPARE(QUrl(run_js(m_view->page(), u"document.querySelector('nav a').href"_s).toString())
                 .toLocalFile(),
             QDir(m_hand_made.folder).filePath(u"index.html"_s));
    QCOMPARE(m_network.outside(m_hand_made.folder), QStringList());
}

void TestSiteExport::first_screen_shows_the_search_and_the_list_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1400 x 900") << QSize(1400, 900);
    QTest::newRow("800 x 600") << QSize(800, 600);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
}

// The window's layout: the sidebar with its field and the first entries in
// view at once, the chat area beside it showing the first conversation, and
// nothing to scroll but the list and the page.
void TestSiteExport::first_screen_shows_the_search_and_the_list()
{
    QFETCH(QSize, size);
    const Site& site = m_generated;
    m_view->resize(size);
    QVERIFY(load(index_url(site)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    QTRY_COMPARE(run_js(m_view->page(), u"[innerWidth, innerHeight].join('x')"_s).toString(),
                 u"%1x%2"_s.arg(size.width()).arg(size.height()));
    const QRectF screen(0, 0, size.width(), size.height());
    const QRectF sidebar = box(m_view->page(), u"document.querySelector('.sidebar')"_s);
    for (const QString& element :
         {u"document.querySelector('.sidebar h1')"_s, u"document.getElementById('search')"_s,
          u"document.getElementById('clear')"_s, u"document.getElementById('statistics')"_s}) {
        const QRectF found = box(m_view->page(), element);
        QVERIFY2(!found.isEmpty() && screen.contains(found) && sidebar.contains(found),
                 qPrintable(element));
    }
    const QRectF list = box(m_view->page(), u"document.getElementById('conversations')"_s);
    for (qsizetype i = 0; i < 5; ++i) {
        const QRectF entry = box(m_view->page(), entry_element(i));
        QVERIFY2(!entry.isEmpty() && screen.contains(entry) && list.contains(entry),
                 qPrintable(site.titles.at(i)));
    }
    // The list runs to the bottom of the sidebar, the sidebar to the bottom
    // of the screen.
    QVERIFY(list.bottom() > size.height() - 40);
    QVERIFY(sidebar.bottom() <= size.height());

    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.first());
    const QRectF frame = box(m_view->page(), u"document.querySelector('#chat iframe')"_s);
    QVERIFY(screen.contains(frame));
    QVERIFY(frame.left() >= sidebar.right());
    QVERIFY(frame.width() > sidebar.width()); // 7 to 3, as the window's splitter
    QVERIFY(frame.height() > size.height() / 2);
    QCOMPARE(chat_state(m_view->page()).header, site.titles.first());
    const QVariantList overflow = run_js(m_view->page(), uR"js([
        document.documentElement.scrollWidth - document.documentElement.clientWidth,
        document.documentElement.scrollHeight - document.documentElement.clientHeight])js"_s)
                                      .toList();
    QCOMPARE(overflow, (QVariantList{0, 0}));
}

// A click shows the entry's page in the chat area; the list keeps its scroll
// and the field its query, and the index stays.
void TestSiteExport::click_shows_the_page_beside_the_list()
{
    const Site& site = m_generated;
    const QString query = u"the"_s;
    QVERIFY(load(index_url(site, query)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    const QStringList hits = window_entries(site, query);
    QVERIFY(hits.size() > 40);
    run_js(m_view->page(), u"document.getElementById('conversations').scrollTop = 500"_s);
    QTRY_COMPARE(chat_state(m_view->page()).scroll, 500.0);
    // The entry in the middle of the list's box.
    const QVariantMap picked = run_js(m_view->page(), uR"js((() => {
        const list = document.getElementById('conversations').getBoundingClientRect();
        const entry = document.elementFromPoint(list.left + list.width / 2,
                                                list.top + list.height / 2).closest('li');
        return {text: encodeURIComponent(entry.textContent),
                page: entry.firstElementChild.getAttribute('href')};
    })())js"_s)
                                   .toMap();
    const QString text = decoded(picked.value(u"text"_s));
    const QString page = picked.value(u"page"_s).toString();
    QVERIFY(hits.indexOf(text) > 0);
    const qsizetype position = site.titles.indexOf(text.section(u"] "_s, 1));
    QVERIFY(position >= 0);

    const QRectF list = box(m_view->page(), u"document.getElementById('conversations')"_s);
    QWidget* target = m_view->focusProxy();
    QVERIFY(target != nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, list.center().toPoint());
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(position));
    const ChatState state = chat_state(m_view->page());
    QCOMPARE(state.src, page_address(page, query));
    QVERIFY(state.highlights > 0);
    QCOMPARE(state.header, text);
    QCOMPARE(state.current, text);
    QCOMPARE(state.hash, u"#q=the&c="_s + page);
    QCOMPARE(state.scroll, 500.0);
    QCOMPARE(state.frames, 1);
    QVERIFY(!state.way_back);
    QCOMPARE(m_view->url().adjusted(QUrl::RemoveFragment), index_url(site));
    QCOMPARE(index_state(m_view->page()).field, query);
    QCOMPARE(index_state(m_view->page()).entries, hits);
    const QRectF frame = box(m_view->page(), u"document.querySelector('#chat iframe')"_s);
    QVERIFY(frame.left() >= list.right());
    QCOMPARE(m_network.outside(site.folder), QStringList());
}

void TestSiteExport::address_shows_page_and_query_data()
{
    // What follows "index.html", the field's text then, the position of the
    // page shown (-1: none) and whether its entry is the current one.
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("shown_is_current");

    const qsizetype count = m_hand_made.titles.size();
    const auto page = [count](qsizetype position) {
        return SiteExport::page_file_name(position, count);
    };
    QTest::newRow("no fragment: the first conversation") << QString() << QString() << 0 << true;
    QTest::newRow("a page alone") << u"#c="_s + page(3) << QString() << 3 << true;
    QTest::newRow("a query alone: its first hit") << u"#q=magnet"_s << u"magnet"_s << 3 << true;
    QTest::newRow("both: a hit that is not the first")
        << u"#q=w&c="_s + page(3) << u"w"_s << 3 << true;
    QTest::newRow("both: a page the query does not find")
        << u"#q=magnet&c="_s + page(0) << u"magnet"_s << 0 << false;
    QTest::newRow("both: a query with specials")
        << u"#q="_s +
               QString::fromLatin1(QUrl::toPercentEncoding(u"<b>bold</b> a.b 100% #q= +1"_s)) +
               u"&c="_s + page(2)
        << u"<b>bold</b> a.b 100% #q= +1"_s << 2 << true;
    QTest::newRow("a query that nothing finds: nothing shown")
        << u"#q=no%20such%20words"_s << u"no such words"_s << -1 << false;
    // What follows "#q=" is the query up to a last "&c=" that names a page.
    QTest::newRow("an \"&c=\" that names no page belongs to the query")
        << u"#q=sea&c=nowhere.html"_s << u"sea&c=nowhere.html"_s << -1 << false;
    // Outside input: only the site's own pages are shown.
    for (const QString& foreign :
         {u"https://example.com/"_s, u"../hand-made.json"_s, u"index.html"_s,
          u"javascript:alert(1)"_s, u"conversation-0099.html"_s, u"mathjax/es5/tex-mml-chtml.js"_s,
          u"search-data-001.js"_s, QDir(m_hand_made.folder).filePath(page(1)), u"./"_s + page(1),
          page(1) + u"?x"_s}) {
        QTest::addRow("not a page of the site: %s", qPrintable(foreign))
            << u"#c="_s + QString::fromLatin1(QUrl::toPercentEncoding(foreign)) << QString() << 0
            << true;
        QTest::addRow("not a page of the site, with a query: %s", qPrintable(foreign))
            << u"#q=magnet&c="_s + QString::fromLatin1(QUrl::toPercentEncoding(foreign))
            << u"magnet&c="_s + foreign << -1 << false;
    }
}

// The address alone, opened afresh: the field, the list, the page shown, its
// header and the query it highlights, as the window shows them.
void TestSiteExport::address_shows_page_and_query()
{
    QFETCH(QString, fragment);
    QFETCH(QString, field);
    QFETCH(int, shown);
    QFETCH(bool, shown_is_current);
    const Site& site = m_hand_made;
    const QUrl index = index_url(site);
    QVERIFY(load(QUrl(index.toString() + fragment)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    const IndexState list = index_state(m_view->page());
    QCOMPARE(list.field, field);
    const QStringList entries = window_entries(site, field);
    QCOMPARE(list.entries, entries);

    const QString query = TextRules::trimmed(field);
    if (shown < 0) {
        QCOMPARE(chat_state(m_view->page()).frames, 0);
        QCOMPARE(chat_state(m_view->page()).header, u"Conversation Protocol"_s);
        QCOMPARE(m_network.outside(site.folder), QStringList());
        return;
    }
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(shown));
    const ChatState state = chat_state(m_view->page());
    QCOMPARE(state.frames, 1);
    QCOMPARE(state.src, page_address(SiteExport::page_file_name(shown, site.titles.size()), query));
    // Under the entry's text as the list shows it, or its title when the
    // search has left it out.
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const QString& text) {
        return text == site.titles.at(shown) || text.endsWith(u"] "_s + site.titles.at(shown));
    });
    const QString header = found != entries.end() ? *found : site.titles.at(shown);
    QCOMPARE(state.header, header);
    QCOMPARE(state.current, shown_is_current ? header : entries.value(0));
    // The page highlights the query as the renderer does for the window.
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    const QString rendered = renderer.render_conversation(
        site.conversations[static_cast<std::size_t>(shown)].value(), query);
    QCOMPARE(state.highlights, int(rendered.count(u"<span class=\"highlight\">"_s)));
    QCOMPARE(m_network.outside(site.folder), QStringList());
}

// Each page shown on request is an entry of the history; the frame adds
// none of its own, so back and forward go from conversation to conversation.
void TestSiteExport::back_and_forward_move_between_conversations()
{
    const Site& site = m_hand_made;
    const qsizetype count = site.titles.size();
    QVERIFY(load(index_url(site)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(0));
    // The browser keeps no more than 50 entries.
    m_view->history()->clear();
    const int history = run_js(m_view->page(), u"history.length"_s).toInt();
    QCOMPARE(history, 1);

    QVERIFY(click(m_view.get(), entry_element(2)));
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(2));
    QVERIFY(click(m_view.get(), entry_element(4)));
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(4));
    QVERIFY(click(m_view.get(), u"document.getElementById('statistics')"_s));
    QTRY_COMPARE(chat_state(m_view->page()).title, u"Statistics"_s);
    // The same entry again is no new step.
    QVERIFY(click(m_view.get(), entry_element(4)));
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(4));
    QVERIFY(click(m_view.get(), entry_element(4)));
    QCOMPARE(run_js(m_view->page(), u"history.length"_s).toInt(), history + 4);

    const QList<std::pair<int, QString>> steps{{-1, u"Statistics"_s},   {-1, site.titles.at(4)},
                                               {-1, site.titles.at(2)}, {-1, site.titles.at(0)},
                                               {1, site.titles.at(2)},  {1, site.titles.at(4)}};
    for (const auto& [direction, title] : steps) {
        if (direction < 0)
            m_view->back();
        else
            m_view->forward();
        QTRY_COMPARE(chat_state(m_view->page()).title, title);
        const ChatState state = chat_state(m_view->page());
        QCOMPARE(state.header, title);
        QCOMPARE(state.frames, 1);
        const qsizetype position = site.titles.indexOf(title);
        if (title == u"Statistics"_s)
            QCOMPARE(state.hash, u"#c=statistics.html"_s);
        else if (position == 0)
            QCOMPARE(state.hash, QString());
        else
            QCOMPARE(state.hash, u"#c="_s + SiteExport::page_file_name(position, count));
        if (position >= 0)
            QCOMPARE(state.current, title);
        QCOMPARE(m_view->url().adjusted(QUrl::RemoveFragment), index_url(site));
    }
}

// In the field and in the list the arrow keys move the current entry over
// the entries in view, and Enter shows it.
void TestSiteExport::keys_move_the_current_entry_and_enter_shows_it()
{
    const Site& site = m_generated;
    const QString query = u"the"_s;
    QVERIFY(load(index_url(site, query)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    const QStringList hits = window_entries(site, query);
    QVERIFY(click_element(m_view.get(), u"search"_s));
    QWidget* keys = m_view->focusProxy();
    QVERIFY(keys != nullptr);
    const auto press = [&](Qt::Key key, int times, const QString& current) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(keys, key);
        QTRY_COMPARE(index_state(m_view->page()).current, current);
    };
    press(Qt::Key_Down, 2, hits.at(2));
    press(Qt::Key_Up, 1, hits.at(1));
    press(Qt::Key_Up, 3, hits.at(0)); // the first stays current
    press(Qt::Key_Down, 3, hits.at(3));
    // The field keeps the keys' focus and its text.
    QCOMPARE(index_state(m_view->page()).field, query);
    QTest::keyClick(keys, Qt::Key_Return);
    const auto position_of = [&](const QString& entry) {
        return site.titles.indexOf(entry.section(u"] "_s, 1));
    };
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(position_of(hits.at(3))));
    QCOMPARE(chat_state(m_view->page()).header, hits.at(3));
    QCOMPARE(chat_state(m_view->page()).hash,
             u"#q=the&c="_s +
                 SiteExport::page_file_name(position_of(hits.at(3)), site.titles.size()));

    // Far down, the current entry is scrolled into the list's view.
    press(Qt::Key_Down, 30, hits.at(33));
    const QRectF list = box(m_view->page(), u"document.getElementById('conversations')"_s);
    QTRY_VERIFY(list.contains(box(m_view->page(), u"document.querySelector('li.current')"_s)));

    // In the list: the entry clicked has the keys, and they move on from it.
    QVERIFY(click(m_view.get(), u"document.querySelector('li.current')"_s));
    QTRY_COMPARE(chat_state(m_view->page()).header, hits.at(33));
    press(Qt::Key_Down, 2, hits.at(35));
    QCOMPARE(run_js(m_view->page(), u"document.activeElement === "
                                    u"document.querySelector('li.current a')"_s)
                 .toBool(),
             true);
    QCOMPARE(chat_state(m_view->page()).header, hits.at(33)); // moving shows nothing
    QTest::keyClick(keys, Qt::Key_Return);
    QTRY_COMPARE(chat_state(m_view->page()).header, hits.at(35));
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(position_of(hits.at(35))));
}

// Below 700 pixels the list and the page take turns; the chat header leads
// back to the list.
void TestSiteExport::narrow_window_takes_turns()
{
    const Site& site = m_hand_made;
    m_view->resize(600, 800);
    QVERIFY(load(index_url(site)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    QTRY_COMPARE(run_js(m_view->page(), u"innerWidth"_s).toInt(), 600);
    ChatState state = chat_state(m_view->page());
    QVERIFY(state.sidebar);
    QVERIFY(!state.chat);
    const QRectF list = box(m_view->page(), u"document.getElementById('conversations')"_s);
    QVERIFY(list.width() > 500);

    QVERIFY(click(m_view.get(), entry_element(3)));
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(3));
    state = chat_state(m_view->page());
    QVERIFY(!state.sidebar);
    QVERIFY(state.chat);
    QVERIFY(state.to_list);
    QVERIFY(box(m_view->page(), u"document.querySelector('#chat iframe')"_s).width() > 500);

    QVERIFY(click(m_view.get(), u"document.getElementById('to-list')"_s));
    QTRY_VERIFY(chat_state(m_view->page()).sidebar);
    state = chat_state(m_view->page());
    QVERIFY(!state.chat);
    QCOMPARE(state.hash, QString());
    QCOMPARE(state.current, site.titles.at(3));

    // A page asked for by the address is shown at once.
    QVERIFY(load(QUrl(index_url(site).toString() + u"#c="_s +
                      SiteExport::page_file_name(1, site.titles.size()))));
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(1));
    state = chat_state(m_view->page());
    QVERIFY(state.chat);
    QVERIFY(!state.sidebar);
    QVERIFY(click(m_view.get(), u"document.getElementById('to-list')"_s));
    QTRY_VERIFY(chat_state(m_view->page()).sidebar);
    QCOMPARE(chat_state(m_view->page()).hash, QString());
}

// A page opened on its own is the whole page with its way back to the index;
// shown by the index it leaves the way back to the sidebar.
void TestSiteExport::page_alone_keeps_its_way_back()
{
    const Site& site = m_hand_made;
    const QString page = SiteExport::page_file_name(2, site.titles.size());
    QVERIFY(load(QUrl::fromLocalFile(QDir(site.folder).filePath(page))));
    const QVariantMap alone = run_js(m_view->page(), uR"js(({
        title: document.title,
        way_back: document.querySelector('.site-index-link').getClientRects().length > 0,
        back_to: document.querySelector('.site-index-link a').href,
        messages: document.querySelectorAll('.message-content').length,
        highlights: document.querySelectorAll('.highlight').length
    }))js"_s)
                                  .toMap();
    QCOMPARE(alone.value(u"title"_s).toString(), site.titles.at(2));
    QVERIFY(alone.value(u"way_back"_s).toBool());
    QCOMPARE(QUrl(alone.value(u"back_to"_s).toString()), index_url(site));
    QCOMPARE(alone.value(u"messages"_s).toInt(), 3);
    QCOMPARE(alone.value(u"highlights"_s).toInt(), 0);
    QVERIFY(click(m_view.get(), u"document.querySelector('.site-index-link a')"_s));
    QTRY_COMPARE(m_view->url(), index_url(site));

    QVERIFY(load(QUrl(index_url(site).toString() + u"#c="_s + page)));
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(2));
    QVERIFY(!chat_state(m_view->page()).way_back);

    // A link of a message leaves the index where it is, shown beside the
    // list; on its own, the page follows it itself.
    qsizetype linking = -1;
    for (qsizetype i = 0; i < m_generated.titles.size() && linking < 0; ++i) {
        if (file_text(QDir(m_generated.folder)
                          .filePath(SiteExport::page_file_name(i, m_generated.titles.size())))
                .contains(u"<a href=\"https://"_s)) {
            linking = i;
        }
    }
    QVERIFY(linking >= 0);
    const QString linking_page = SiteExport::page_file_name(linking, m_generated.titles.size());
    const QString targets =
        u"Array.from(%1.querySelectorAll('.message-content a[href^=\"https:\"]'))"
        u".map(a => a.target)"_s;
    QVERIFY(load(QUrl::fromLocalFile(QDir(m_generated.folder).filePath(linking_page))));
    const QStringList own = run_js(m_view->page(), targets.arg(u"document"_s)).toStringList();
    QVERIFY(!own.isEmpty());
    QCOMPARE(own, QStringList(own.size(), QString()));
    QVERIFY(load(QUrl(index_url(m_generated).toString() + u"#c="_s + linking_page)));
    QTRY_COMPARE(chat_state(m_view->page()).title, m_generated.titles.at(linking));
    const QStringList framed =
        run_js(m_view->page(),
               targets.arg(u"document.querySelector('#chat iframe').contentDocument"_s))
            .toStringList();
    QCOMPARE(framed, QStringList(own.size(), u"_blank"_s));
}

void TestSiteExport::page_highlights_the_query_as_the_renderer_data()
{
    QTest::addColumn<QString>("site_name");
    QTest::addColumn<QString>("query");
    const QList<std::pair<const char*, QString>> hand_made{
        {"a word", u"magnet"_s},
        {"capitals", u"MAGNET"_s},
        {"final sigma", u"ΟΔΟΣ"_s},
        {"a sigma alone", u"σ"_s},
        {"no case folding", u"STRASSE"_s},
        {"sharp s", u"straße"_s},
        {"dotted capital I", u"İstanbul"_s},
        {"plain i does not find dotted I", u"istanbul"_s},
        {"Kelvin sign", u"3 k"_s},
        {"combining accent", u"cafe\u0301"_s},
        {"emoji", u"🙂"_s},
        {"markup taken literally", u"<b>bold</b>"_s},
        {"specials", u"100% #q= +1"_s},
        {"odd white space inside", u"with\u0085 odd"_s},
        {"overlapping occurrences", u"aa"_s},
        {"a single letter", u"a"_s},
        {"across two messages, found nowhere", u"boats the sea"_s},
    };
    for (const auto& [name, query] : hand_made)
        QTest::newRow(name) << u"hand-made"_s << query;
    QTest::newRow("folds: a word") << u"folds"_s << u"magnet"_s;
    QTest::newRow("folds: a common word") << u"folds"_s << u"the"_s;
    QTest::newRow("folds: mixed case") << u"folds"_s << u"ÄrGeR"_s;
    QTest::newRow("generated: Cyrillic capitals") << u"generated"_s << u"МОСКВА"_s;
}

// The page that the index shows with a query highlights it where the
// renderer highlights it for the window, and opens the same folds.
void TestSiteExport::page_highlights_the_query_as_the_renderer()
{
    QFETCH(QString, site_name);
    QFETCH(QString, query);
    const Site& site = site_name == u"folds"_s       ? m_folds
                       : site_name == u"generated"_s ? m_generated
                                                     : m_hand_made;
    // The generated site is large; a few of its pages stand for it.
    const qsizetype pages = site_name == u"generated"_s ? 12 : site.titles.size();
    for (qsizetype position = 0; position < pages; ++position) {
        QVERIFY(load(renderer_page(site, position, query)));
        QVariantList expected_folds;
        const QStringList expected = highlights(m_view->page(), &expected_folds);
        const QString page = SiteExport::page_file_name(position, site.titles.size());
        QVERIFY(load(QUrl(QUrl::fromLocalFile(QDir(site.folder).filePath(page)).toString() +
                          u"#q="_s + QString::fromLatin1(QUrl::toPercentEncoding(query)))));
        QVariantList folds;
        QCOMPARE(highlights(m_view->page(), &folds), expected);
        QCOMPARE(folds, expected_folds);
    }
    QCOMPARE(m_network.outside(site.folder), QStringList());
}

// The window's statistics page as a page of the site: its charts drawn by the
// page itself with no file or library from outside, the tables behind them
// holding the list's figures, its longest conversations leading to the index,
// which shows them; the index itself holds none of it.
void TestSiteExport::statistics_page_shows_the_figures_offline()
{
    const Site& site = m_generated;
    const ExportStatistics figures = StatisticsCalculator::calculate(site.conversations);
    QVERIFY(load(index_url(site)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    const QVariantMap index = run_js(m_view->page(), uR"js(({
        statistics: document.querySelectorAll('.statistics, svg, table').length,
        link: document.getElementById('statistics').href
    }))js"_s)
                                  .toMap();
    QCOMPARE(index.value(u"statistics"_s).toInt(), 0);
    const QUrl statistics_page =
        QUrl::fromLocalFile(QDir(site.folder).filePath(SiteStatisticsPage::FILE_NAME));
    QCOMPARE(QUrl(index.value(u"link"_s).toString()), statistics_page);

    QVERIFY(load(statistics_page));
    const QVariantMap shown = run_js(m_view->page(), uR"js(({
        charts: document.querySelectorAll('main.statistics figure.chart svg[role="img"]').length,
        months: Array.from(document.querySelectorAll('#months table tr'))
                    .map(r => Array.from(r.cells).map(c => c.textContent).join('|')),
        longest: Array.from(document.querySelectorAll('.longest a')).map(a => a.href),
        way_back: document.querySelector('.site-index-link').getClientRects().length > 0,
        back_to: document.querySelector('.site-index-link a').href,
        wider: document.documentElement.scrollWidth - document.documentElement.clientWidth
    }))js"_s)
                                  .toMap();
    QCOMPARE(shown.value(u"charts"_s).toInt(), 3);
    QStringList months{u"Month|Messages|Conversations"_s};
    for (int key = figures.months.begin()->first; key <= figures.months.rbegin()->first; ++key) {
        const auto found = figures.months.find(key);
        const ExportStatistics::Counts counts =
            found == figures.months.end() ? ExportStatistics::Counts{} : found->second;
        months << ExportStatistics::month_label(key) + u'|' + SvgChart::number(counts.messages) +
                      u'|' + SvgChart::number(counts.conversations);
    }
    QCOMPARE(shown.value(u"months"_s).toStringList(), months);
    const QStringList longest = shown.value(u"longest"_s).toStringList();
    QCOMPARE(longest.size(), qsizetype(figures.longest.size()));
    const QUrl index_page = index_url(site);
    for (qsizetype i = 0; i < longest.size(); ++i) {
        const QString page = SiteExport::page_file_name(
            qsizetype(figures.longest[std::size_t(i)].index), site.titles.size());
        QCOMPARE(QUrl(longest.at(i)), QUrl(index_page.toString() + u"#c="_s + page));
        QVERIFY(QFileInfo(QDir(site.folder).filePath(page)).isFile());
    }
    QVERIFY(shown.value(u"way_back"_s).toBool());
    QCOMPARE(QUrl(shown.value(u"back_to"_s).toString()), index_page);
    QVERIFY(shown.value(u"wider"_s).toInt() <= 0);
    QCOMPARE(m_network.outside(site.folder), QStringList());

    // A longest conversation clicked: the index, showing it.
    const std::size_t clicked = figures.longest.size() / 2;
    const qsizetype position = qsizetype(figures.longest[clicked].index);
    const QString link = u"document.querySelectorAll('.longest a')[%1]"_s.arg(clicked);
    run_js(m_view->page(), link + u".scrollIntoView()"_s);
    QVERIFY(click(m_view.get(), link));
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(position));
    const ChatState state = chat_state(m_view->page());
    QCOMPARE(QUrl(state.index), index_page);
    QCOMPARE(state.hash, u"#c="_s + SiteExport::page_file_name(position, site.titles.size()));
    QCOMPARE(state.header, site.titles.at(position));
    QCOMPARE(state.current, site.titles.at(position));
}

// The "Statistics" link shows the statistics page in the chat area, as the
// window's button does; a longest conversation clicked there is shown in the
// index with the search kept.
void TestSiteExport::statistics_beside_the_list_keep_the_search()
{
    const Site& site = m_generated;
    const ExportStatistics figures = StatisticsCalculator::calculate(site.conversations);
    const QString query = u"the"_s;
    QVERIFY(load(index_url(site, query)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    QVERIFY(click(m_view.get(), u"document.getElementById('statistics')"_s));
    QTRY_COMPARE(chat_state(m_view->page()).title, u"Statistics"_s);
    ChatState state = chat_state(m_view->page());
    QCOMPARE(state.header, u"Statistics"_s);
    QCOMPARE(state.hash, u"#q=the&c=statistics.html"_s);
    QVERIFY(!state.way_back); // the sidebar is beside it
    QCOMPARE(index_state(m_view->page()).field, query);

    const std::size_t clicked = 0;
    const qsizetype position = qsizetype(figures.longest[clicked].index);
    const QString page = SiteExport::page_file_name(position, site.titles.size());
    QString link = u"frame.querySelectorAll('.longest a')[%1]"_s.arg(clicked);
    QCOMPARE(QUrl::fromPercentEncoding(
                 run_js(m_view->page(),
                        u"document.querySelector('#chat iframe').contentDocument"
                        u".querySelectorAll('.longest a')[%1].getAttribute('href')"_s.arg(clicked))
                     .toString()
                     .toLatin1()),
             u"index.html#q=the&c="_s + page);
    run_js(m_view->page(), link.replace(u"frame."_s, u"document.querySelector('#chat iframe')"
                                                     u".contentDocument."_s) +
                               u".scrollIntoView()"_s);
    QVERIFY(click(m_view.get(), link));
    QTRY_COMPARE(chat_state(m_view->page()).title, site.titles.at(position));
    state = chat_state(m_view->page());
    QCOMPARE(state.hash, u"#q=the&c="_s + page);
    QCOMPARE(state.src, page_address(page, query));
    QCOMPARE(index_state(m_view->page()).field, query);
    QCOMPARE(index_state(m_view->page()).entries, window_entries(site, query));
    QCOMPARE(m_network.outside(site.folder), QStringList());
}

QTEST_MAIN(TestSiteExport)
#include "test_site_export.moc"
