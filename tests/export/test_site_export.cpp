// The site that SiteExport writes, opened from disk in the project's web
// engine with every request that is not for a file refused: the index lists
// every conversation and searches as the window's search does, typed or asked
// for by the address, and a page typesets its formulas from the site's own
// copy of MathJax.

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
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <SiteExport.h>
#include <SiteMathJax.h>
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

    void index_lists_every_conversation_data();
    void index_lists_every_conversation();
    void address_query_searches_as_the_window_data();
    void address_query_searches_as_the_window();
    void typing_searches_on_every_keystroke();
    void query_lower_case_is_the_search_s_data();
    void query_lower_case_is_the_search_s();
    void page_typesets_its_formulas_offline();
    void index_shows_the_statistics_offline();

private:
    bool write_site(const QString& export_file, Site& site);
    bool load(const QUrl& url);
    QString file_text(const QString& path) const;

    QTemporaryDir m_dir;
    Site m_hand_made;
    Site m_generated;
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

    m_profile = std::make_unique<QWebEngineProfile>();
    m_profile->setUrlRequestInterceptor(&m_network);
    m_view = std::make_unique<QWebEngineView>();
    m_view->setPage(new QWebEnginePage(m_profile.get(), m_view.get()));
    m_view->resize(900, 700);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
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
    // Below the statistics at the top, as a user scrolls to it.
    run_js(m_view->page(), u"document.getElementById('search').scrollIntoView()"_s);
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

    // Enter opens the current entry, as the window shows its first row.
    const QString first = window_entries(m_hand_made, typed).first();
    QSignalSpy opened(m_view.get(), &QWebEngineView::loadFinished);
    QTest::keyClick(keys, Qt::Key_Return);
    QVERIFY(opened.wait(20000));
    const qsizetype position = m_hand_made.titles.indexOf(first.section(u"] "_s, 1));
    QVERIFY(position >= 0);
    QCOMPARE(m_view->url().toLocalFile(),
             QDir(m_hand_made.folder)
                 .filePath(SiteExport::page_file_name(position, m_hand_made.titles.size())));

    // Back at the index, Clear ends the search.
    QVERIFY(load(index_url(m_hand_made, u"magnet"_s)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    run_js(m_view->page(), u"document.getElementById('clear').scrollIntoView()"_s);
    QVERIFY(click_element(m_view.get(), u"clear"_s));
    QTRY_COMPARE(index_state(m_view->page()).field, QString());
    const IndexState cleared = index_state(m_view->page());
    QCOMPARE(cleared.entries, m_hand_made.titles);
    QCOMPARE(cleared.hash, QString());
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

// The window's statistics page at the top of the index, in a fold that is
// open: its charts drawn by the page itself with no file or library from
// outside, the tables behind them holding the list's figures, its longest
// conversations linking their pages; the search below it works as before.
void TestSiteExport::index_shows_the_statistics_offline()
{
    const Site& site = m_generated;
    const ExportStatistics figures = StatisticsCalculator::calculate(site.conversations);
    QVERIFY(load(index_url(site)));
    QTRY_VERIFY(index_state(m_view->page()).enabled);
    const QVariantMap shown = run_js(m_view->page(), uR"js(({
        open: document.querySelector('details.statistics').open,
        before_search: !!(document.querySelector('details.statistics')
            .compareDocumentPosition(document.getElementById('search'))
            & Node.DOCUMENT_POSITION_FOLLOWING),
        charts: document.querySelectorAll('details.statistics figure.chart svg[role="img"]').length,
        months: Array.from(document.querySelectorAll('#months table tr'))
                    .map(r => Array.from(r.cells).map(c => c.textContent).join('|')),
        longest: Array.from(document.querySelectorAll('.longest a')).map(a => a.href),
        wider: document.documentElement.scrollWidth - document.documentElement.clientWidth
    }))js"_s)
                                  .toMap();
    QVERIFY(shown.value(u"open"_s).toBool());
    QVERIFY(shown.value(u"before_search"_s).toBool());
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
    for (qsizetype i = 0; i < longest.size(); ++i) {
        const QString page = QUrl(longest.at(i)).toLocalFile();
        QCOMPARE(page,
                 QDir(site.folder)
                     .filePath(SiteExport::page_file_name(
                         qsizetype(figures.longest[std::size_t(i)].index), site.titles.size())));
        QVERIFY(QFileInfo(page).isFile());
    }
    QVERIFY(shown.value(u"wider"_s).toInt() <= 0);
    QCOMPARE(m_network.outside(site.folder), QStringList());
}

QTEST_MAIN(TestSiteExport)
#include "test_site_export.moc"
