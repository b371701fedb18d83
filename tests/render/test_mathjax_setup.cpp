// The page's MathJax set-up typesets the first screen first and the rest
// later, yet the page must end up as MathJax's own start-up leaves it, which
// typesets every formula before the load event. Each page is shown in a real
// web view, as the window shows it, once with MathJax's own start-up and once
// with the set-up, and compared once every formula is typeset.

#include "ConversationPagePresenter.h"
#include "ConversationRenderer.h"
#include "LocalMathJax.h"
#include "LoopbackMathJaxServer.h"
#include "MarkdownConverter.h"
#include "MathJaxSetup.h"
#include "RecordFixtures.h"
#include "WebEngineStartup.h"
#include "WebViewTesting.h"

#include <boost/json/value.hpp>
#include <memory>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineFindTextResult>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

using namespace Qt::StringLiterals;
using namespace WebViewTesting;

namespace {

const QString MATHJAX_DIR = QStringLiteral(VELLUMINE_TEST_DATA_DIR) + u"/mathjax"_s;
constexpr int TYPESET_TIMEOUT_MS = 180000;

// MathJax's own start-up with the page's extensions and delimiters: every
// formula found and typeset before the load event.
const QString DEFAULT_START_UP =
    u"window.MathJax = {loader: {load: ['ui/safe']}, tex: {inlineMath: "
    u"[['$', '$']], displayMath: [['$$', '$$']]}};"_s;

QString configuration()
{
    return QString::fromUtf8(MathJaxSetup::configuration().data(),
                             static_cast<qsizetype>(MathJaxSetup::configuration().size()));
}

// The same page with MathJax's own start-up in place of the set-up.
QString with_default_start_up(QString page)
{
    return page.replace(configuration(), DEFAULT_START_UP);
}

ConversationRecord conversation_of(const std::vector<std::string>& texts)
{
    boost::json::object mapping;
    std::string parent = "root";
    mapping["root"] = {{"children", boost::json::array{}}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string id = "m" + std::to_string(i);
        const boost::json::object message{
            {"author", {{"role", i % 2 == 0 ? "user" : "assistant"}}},
            {"content", {{"content_type", "text"}, {"parts", boost::json::array{texts[i]}}}}};
        mapping[parent].as_object()["children"].as_array().emplace_back(id);
        mapping[id] = {
            {"message", message}, {"parent", parent}, {"children", boost::json::array{}}};
        parent = id;
    }
    return record_fixtures::record(boost::json::value{{"mapping", mapping}});
}

// A conversation of `messages` messages, far longer than a screen, whose
// formulas depend on each other in the page's order: a macro and a label
// defined below the first screen, thirty messages before the end, used in
// the last; formulas across line breaks, in code, next to escaped dollars,
// and text inside formulas.
ConversationRecord long_conversation(int messages = 60)
{
    std::vector<std::string> texts = {
        "Let $a$ be a vector and $b \\in \\mathbb{R}$.",
        "The energy is\n$$E = mc^2 \\tag{1}\\label{energy}$$\nand `$not a formula$` is code."};
    for (int i = 2; i < messages - 1; ++i) {
        const std::string n = std::to_string(i);
        if (i == messages - 30)
            texts.push_back("Let $\\newcommand{\\vv}[1]{\\mathbf{#1}}\\vv{v}$ be bold, and\n"
                            "$$F = ma \\tag{2}\\label{force}$$");
        texts.push_back("Step " + n + ": $x_{" + n + "} = \\frac{" + n +
                        "}{2}$ with $\\text{word}_" + n + "$, which costs \\$" + n +
                        ".\n\n\\[\\sum_{k=1}^{" + n + "} k^2\n= \\frac{" + n + "(" + n +
                        "+1)}{6}\\]");
    }
    texts.push_back("By $\\eqref{energy}$ and $\\eqref{force}$, $\\vv{x} \\cdot \\vv{y}$ and\n"
                    "$$a\nb$$ end it.");
    return conversation_of(texts);
}

// [containers, containers still waiting for their content, MathJax loaded].
const QString PROGRESS = uR"js((() => {
    const containers = document.getElementsByTagName('mjx-container');
    let waiting = 0;
    for (const container of containers) {
        if (!container.querySelector('mjx-math'))
            ++waiting;
    }
    return [containers.length, waiting, !!(window.MathJax && MathJax.version)];
})())js"_s;

// What MathJax made of the page: each container as HTML (without the number
// that MathJax's menu gives each container in the order it reaches it), the
// highlighted text and the text of every message.
const QString RESULT = uR"js(JSON.stringify({
    containers: [...document.getElementsByTagName('mjx-container')].map(
        container => container.outerHTML.replace(/ ctxtmenu_counter="\d+"/g, '')),
    highlights: [...document.querySelectorAll('.highlight')].map(span => span.textContent),
    text: [...document.querySelectorAll('.message-content')].map(content => content.textContent)
}))js"_s;

QJsonObject result_of(QWebEnginePage* page)
{
    return QJsonDocument::fromJson(run_js(page, RESULT).toString().toUtf8()).object();
}

int find_in_page(QWebEnginePage* page, const QString& text)
{
    auto matches = std::make_shared<int>(-1);
    page->findText(text, {}, [matches](const QWebEngineFindTextResult& result) {
        *matches = result.numberOfMatches();
    });
    (void)QTest::qWaitFor([&] { return *matches >= 0; }, 20000);
    page->findText(QString());
    return *matches;
}

// Records, the moment MathJax.startup.promise resolves, for each message
// block the number of its containers and of those typeset. It wraps the
// configuration's ready(), the earliest point from which the promise can be
// watched.
const QString START_UP_WATCH = uR"js((function () {
    var mathjax;
    Object.defineProperty(window, 'MathJax', {configurable: true, get: function () { return mathjax; },
        set: function (value) {
            var first = mathjax === undefined;
            mathjax = value;
            if (!first || !value.startup || !value.startup.ready)
                return;
            var ready = value.startup.ready;
            value.startup.ready = function () {
                ready.apply(this, arguments);
                MathJax.startup.promise.then(function () {
                    window.vellumine_at_start_up = [];
                    for (var block of document.querySelectorAll('.user-message, .assistant-message'))
                        window.vellumine_at_start_up.push([
                            block.querySelectorAll('mjx-container').length,
                            block.querySelectorAll('mjx-container mjx-math').length]);
                });
            };
        }});
})();)js"_s;

// Records, in the order the page receives them, the typeset formulas, each
// as "folded" when it lies in the fold of page_with_fold() and "shown"
// otherwise; a formula's empty container does not count.
const QString TYPESET_ORDER_WATCH = uR"js((function () {
    window.vellumine_typeset_order = [];
    new MutationObserver(function (records) {
        for (var record of records) {
            for (var node of record.addedNodes) {
                if (node.nodeType === 1 && node.localName === 'mjx-container' &&
                    node.querySelector('mjx-math'))
                    window.vellumine_typeset_order.push(node.closest('#folded') ? 'folded' : 'shown');
            }
        }
    }).observe(document, {childList: true, subtree: true});
})();)js"_s;

// A page written by hand around one closed fold (as the page shows a model's
// reasoning) with a formula inside and one after it, in block `fold_block` of
// a page of 30 blocks with a formula each.
QString page_with_fold(const QString& location, const QString& integrity, int fold_block, bool open)
{
    std::string head = "<body>";
    MathJaxSetup::append_scripts(head, location, integrity);
    QString page = QString::fromStdString(head) + u"\n"_s;
    for (int i = 0; i < 30; ++i) {
        page += u"<div class=\"assistant-message\"><div class=\"message-content\">"_s;
        if (i == fold_block) {
            page += u"<details%1><summary id=\"fold\">Thought for 3 seconds</summary>"
                    "<p id=\"folded\">Inside the fold: $\\frac{b}{c} + \\sqrt{d}$</p></details>"
                    "<p>After the fold: $d_1$</p>"_s.arg(open ? u" open"_s : QString());
        } else {
            page +=
                u"<p>Line %1 of many: $k^{%1}$</p><p>Filler text.</p><p>More text.</p>"_s.arg(i);
        }
        page += u"</div></div>\n"_s;
    }
    return page + u"</body>"_s;
}

} // namespace

class TestMathJaxSetup final : public QObject
{
    Q_OBJECT

public:
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typeset_page_is_that_of_mathjax_start_up_data();
    void typeset_page_is_that_of_mathjax_start_up();
    void first_screen_is_typeset_before_the_rest_data();
    void first_screen_is_typeset_before_the_rest();
    void folded_formula_is_typeset_last_or_when_its_fold_opens_data();
    void folded_formula_is_typeset_last_or_when_its_fold_opens();
    void page_tells_when_every_formula_is_typeset_data();
    void page_tells_when_every_formula_is_typeset();

private:
    static void add_sources();
    // Where the page loads MathJax from for the row's "local_copy", with its
    // integrity value; skips the row when the build has no copy.
    std::pair<QString, QString> mathjax_source(bool local_copy) const;
    bool show(const QString& html);
    // Waits until the page has `containers` containers (any number when
    // negative) and none of them waits for its content; the count reached.
    int wait_until_typeset(int containers = -1);

    std::unique_ptr<LoopbackMathJaxServer> m_server;
    std::unique_ptr<QWebEngineView> m_view;
    std::unique_ptr<ConversationPagePresenter> m_presenter;
    MarkdownConverter m_converter;
};

void TestMathJaxSetup::initTestCase()
{
    if (!QFile::exists(MATHJAX_DIR + u"/es5/tex-mml-chtml.js"_s))
        QSKIP("No MathJax copy: run scripts/fetch-test-data.sh <build>/test-data first");
}

void TestMathJaxSetup::init()
{
    m_server = std::make_unique<LoopbackMathJaxServer>(MATHJAX_DIR);
    QVERIFY(m_server->is_ready());
    m_view = shown_conversation_view();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_presenter = std::make_unique<ConversationPagePresenter>(m_view.get());
}

void TestMathJaxSetup::cleanup()
{
    m_presenter.reset();
    m_view.reset();
    m_server.reset();
}

void TestMathJaxSetup::add_sources()
{
    QTest::addColumn<bool>("local_copy");
    QTest::newRow("from a CDN") << false;
    QTest::newRow("local copy") << true;
}

std::pair<QString, QString> TestMathJaxSetup::mathjax_source(bool local_copy) const
{
    if (!local_copy)
        return {m_server->script_url().toString(), m_server->integrity()};
    if (LocalMathJax::directory().isEmpty())
        return {};
    return {LocalMathJax::script_location(), QString(ConversationRenderer::DEFAULT_INTEGRITY)};
}

bool TestMathJaxSetup::show(const QString& html)
{
    QSignalSpy loaded(m_view->page(), &QWebEnginePage::loadFinished);
    m_presenter->show_page(html);
    return loaded.wait(60000) && loaded.first().first().toBool();
}

int TestMathJaxSetup::wait_until_typeset(int containers)
{
    int reached = -1;
    (void)QTest::qWaitFor(
        [&] {
            const QVariantList progress = run_js(m_view->page(), PROGRESS).toList();
            if (progress.size() != 3 || !progress[2].toBool() || progress[1].toInt() != 0)
                return false;
            reached = progress[0].toInt();
            return containers < 0 ? reached > 0 : reached == containers;
        },
        TYPESET_TIMEOUT_MS);
    return reached;
}

void TestMathJaxSetup::typeset_page_is_that_of_mathjax_start_up_data()
{
    QTest::addColumn<bool>("local_copy");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("scroll_to_the_end");
    for (const bool local_copy : {false, true}) {
        const char* source = local_copy ? "local copy" : "from a CDN";
        QTest::addRow("%s", source) << local_copy << QString() << false;
        // The query cuts formulas into pieces that MathJax no longer takes
        // for formulas; "Step" is found in the text only.
        QTest::addRow("%s, query inside formulas", source) << local_copy << u"frac"_s << false;
        QTest::addRow("%s, query in the text", source) << local_copy << u"Step"_s << false;
        // The last formulas come into view while most are still waiting:
        // every formula before them has to be compiled first, in order, and
        // is typeset and measured only later. The page is long enough that
        // its formulas are found in more than one part.
        QTest::addRow("%s, scrolled to the end at once", source) << local_copy << QString() << true;
    }
}

void TestMathJaxSetup::typeset_page_is_that_of_mathjax_start_up()
{
    QFETCH(bool, local_copy);
    QFETCH(QString, query);
    QFETCH(bool, scroll_to_the_end);
    const auto [location, integrity] = mathjax_source(local_copy);
    if (location.isEmpty())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    const ConversationRenderer renderer(m_converter, location, integrity);
    const QString page = renderer.render_conversation(
        long_conversation(scroll_to_the_end ? 300 : 60).value(), query);

    QCOMPARE(page.count(configuration()), 1);
    QVERIFY(show(with_default_start_up(page)));
    const int containers = wait_until_typeset();
    QVERIFY(containers > 100);
    const QJsonObject expected = result_of(m_view->page());
    QList<int> expected_matches;
    for (const QString& text : {u"Step"_s, u"word"_s, u"frac"_s, u"costs $7"_s})
        expected_matches << find_in_page(m_view->page(), text);

    QVERIFY(show(page));
    if (scroll_to_the_end)
        run_js(m_view->page(), u"document.body.lastElementChild.scrollIntoView(); true"_s);
    QCOMPARE(wait_until_typeset(containers), containers);
    const QJsonObject result = result_of(m_view->page());
    for (const QString& part : {u"containers"_s, u"highlights"_s, u"text"_s}) {
        const QJsonArray expected_part = expected[part].toArray();
        const QJsonArray result_part = result[part].toArray();
        QCOMPARE(result_part.size(), expected_part.size());
        for (qsizetype i = 0; i < expected_part.size(); ++i)
            QCOMPARE(result_part[i].toString(), expected_part[i].toString());
    }
    if (!query.isEmpty())
        QVERIFY(!result[u"highlights"_s].toArray().isEmpty());
    QList<int> matches;
    for (const QString& text : {u"Step"_s, u"word"_s, u"frac"_s, u"costs $7"_s})
        matches << find_in_page(m_view->page(), text);
    QCOMPARE(matches, expected_matches);
}

void TestMathJaxSetup::first_screen_is_typeset_before_the_rest_data()
{
    add_sources();
}

void TestMathJaxSetup::first_screen_is_typeset_before_the_rest()
{
    QFETCH(bool, local_copy);
    const auto [location, integrity] = mathjax_source(local_copy);
    if (location.isEmpty())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    const ConversationRenderer renderer(m_converter, location, integrity);
    QWebEngineScript watch;
    watch.setName(u"start-up-watch"_s);
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setWorldId(QWebEngineScript::MainWorld);
    watch.setSourceCode(START_UP_WATCH);
    m_view->page()->scripts().insert(watch);

    const ConversationRecord conversation = long_conversation();
    QVERIFY(show(renderer.render_conversation(conversation.value())));
    QVariantList at_start_up;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(at_start_up = run_js(m_view->page(), u"window.vellumine_at_start_up"_s).toList())
             .isEmpty(),
        60000);
    // When MathJax's start-up is over, the formulas of a run of leading
    // blocks (those inside the viewport when it began, before typesetting
    // moved them) are typeset, all of them; no other formula has been found
    // yet, so the rest of the page still shows its TeX.
    QCOMPARE(at_start_up.size(), qsizetype(conversation->find("mapping").size() - 1));
    qsizetype leading = 0;
    while (leading < at_start_up.size() && at_start_up[leading].toList()[0].toInt() > 0) {
        const QVariantList block = at_start_up[leading].toList();
        QCOMPARE(block[1].toInt(), block[0].toInt());
        ++leading;
    }
    // The view shows the first two messages (three formulas) and a few more.
    QVERIFY2(leading >= 2 && leading < 10, qPrintable(QString::number(leading)));
    for (qsizetype i = leading; i < at_start_up.size(); ++i)
        QCOMPARE(at_start_up[i].toList()[0].toInt(), 0);

    QVERIFY(wait_until_typeset() > 100);
}

void TestMathJaxSetup::folded_formula_is_typeset_last_or_when_its_fold_opens_data()
{
    QTest::addColumn<bool>("local_copy");
    QTest::addColumn<int>("fold_block");
    QTest::addColumn<bool>("opened");
    for (const bool local_copy : {false, true}) {
        const char* source = local_copy ? "local copy" : "from a CDN";
        for (const int fold_block : {1, 25}) {
            const char* where = fold_block == 1 ? "on the first screen" : "far below";
            QTest::addRow("%s, %s, left closed", source, where)
                << local_copy << fold_block << false;
            QTest::addRow("%s, %s, opened", source, where) << local_copy << fold_block << true;
        }
    }
}

// A formula in a closed fold is hidden: the set-up typesets every formula
// the reader can see before it, and it as soon as its fold opens. Either way
// it ends up as MathJax's start-up typesets it, on the same page with the
// fold as the reader left it.
void TestMathJaxSetup::folded_formula_is_typeset_last_or_when_its_fold_opens()
{
    QFETCH(bool, local_copy);
    QFETCH(int, fold_block);
    QFETCH(bool, opened);
    const auto [location, integrity] = mathjax_source(local_copy);
    if (location.isEmpty())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    const QString folded_formula = u"document.querySelector('#folded mjx-container').outerHTML"_s;
    const auto without_menu_number = [](QString html) {
        return html.remove(QRegularExpression(u" ctxtmenu_counter=\"\\d+\""_s));
    };

    QVERIFY(show(with_default_start_up(page_with_fold(location, integrity, fold_block, opened))));
    QCOMPARE(wait_until_typeset(31), 31);
    const QString expected = without_menu_number(run_js(m_view->page(), folded_formula).toString());
    QVERIFY(!expected.isEmpty());

    QWebEngineScript watch;
    watch.setName(u"typeset-order"_s);
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setWorldId(QWebEngineScript::MainWorld);
    watch.setSourceCode(TYPESET_ORDER_WATCH);
    m_view->page()->scripts().insert(watch);
    QVERIFY(show(page_with_fold(location, integrity, fold_block, false)));
    if (opened) {
        run_js(m_view->page(), u"document.getElementById('fold').scrollIntoView(); true"_s);
        QVERIFY(click_element(m_view.get(), u"fold"_s));
        QTRY_VERIFY(run_js(m_view->page(), u"document.querySelector('details').open"_s).toBool());
    }
    QCOMPARE(wait_until_typeset(31), 31);
    QCOMPARE(without_menu_number(run_js(m_view->page(), folded_formula).toString()), expected);
    const QStringList order =
        run_js(m_view->page(), u"window.vellumine_typeset_order"_s).toStringList();
    QCOMPARE(order.size(), 31);
    QCOMPARE(order.count(u"folded"_s), 1);
    if (!opened)
        QCOMPARE(order.last(), u"folded"_s);
}

void TestMathJaxSetup::page_tells_when_every_formula_is_typeset_data()
{
    QTest::addColumn<bool>("local_copy");
    QTest::addColumn<bool>("closed_fold");
    for (const bool local_copy : {false, true}) {
        const char* source = local_copy ? "local copy" : "from a CDN";
        QTest::addRow("%s, long page", source) << local_copy << false;
        QTest::addRow("%s, closed fold far below", source) << local_copy << true;
    }
}

// What waits for the finished page (its PDF) takes the page's word for it:
// the word must not come while a formula far down, or one in a closed fold,
// which come last, is still TeX or an empty container.
void TestMathJaxSetup::page_tells_when_every_formula_is_typeset()
{
    QFETCH(bool, local_copy);
    QFETCH(bool, closed_fold);
    const auto [location, integrity] = mathjax_source(local_copy);
    if (location.isEmpty())
        QSKIP("This build has no local MathJax (no npm when it was configured)");
    const ConversationRenderer renderer(m_converter, location, integrity);
    const QString page = closed_fold ? page_with_fold(location, integrity, 25, false)
                                     : renderer.render_conversation(long_conversation().value());

    QVERIFY(show(with_default_start_up(page)));
    const int containers = wait_until_typeset();
    QVERIFY(containers > 30);

    QVERIFY(show(page));
    const QString whole = u"window.vellumine_typeset_whole === true"_s;
    QVERIFY(!run_js(m_view->page(), whole).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(run_js(m_view->page(), whole).toBool(), TYPESET_TIMEOUT_MS);
    const QVariantList progress = run_js(m_view->page(), PROGRESS).toList();
    QCOMPARE(progress.value(0).toInt(), containers);
    QCOMPARE(progress.value(1).toInt(), 0);
}

QTEST_MAIN(TestMathJaxSetup)
#include "test_mathjax_setup.moc"
