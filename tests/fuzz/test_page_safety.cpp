// Whatever a message's text holds, its page runs no script of its own: the
// only script elements are the two MathJax ones at the top, and nothing in the
// message blocks carries an event handler or a link or source that runs script.
// Checked over the fuzz corpus and over generated hostile messages, with and
// without a search query (the highlighting rewrites the HTML too).

#include "FuzzChecks.h"
#include "PageScanner.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <ExportReader.h>
#include <MarkdownConverter.h>
#include <QDir>
#include <QFile>
#include <QTest>
#include <random>
#include <RecordFixtures.h>
#include <set>
#include <StatisticsCalculator.h>
#include <StatisticsPage.h>
#include <TextRules.h>

using namespace Qt::StringLiterals;

namespace {

// One conversation: a user and an assistant message with `text`, titled `title`.
boost::json::value conversation(std::string_view text, std::string_view title)
{
    // The braces around `text` make `parts` an array of one string. The lambda captures by
    // reference and differs per call only in the role, so the same text goes through the page once
    // as a user message and once as an assistant message.
    const auto message = [&](std::string_view role) {
        return boost::json::value{{"author", {{"role", role}}},
                                  {"create_time", 1700000000},
                                  {"content", {{"content_type", "text"}, {"parts", {text}}}}};
    };
    // The ids form a chain: `r` carries no message and is the root, `u` names `r` as its parent
    // and `a` as its child, and `a` ends the branch with an empty array. Each link is written from
    // both ends, so an id changed in one place has to change in the other as well.
    return boost::json::value{
        {"title", title},
        {"create_time", 1700000000},
        {"mapping",
         {{"r", {{"message", nullptr}, {"parent", nullptr}, {"children", {"u"}}}},
          {"u", {{"message", message("user")}, {"parent", "r"}, {"children", {"a"}}}},
          {"a",
           {{"message", message("assistant")},
            {"parent", "u"},
            {"children", boost::json::array()}}}}}};
}

// One conversation with `text` in every place of the shapes that pages fold
// or show as cards: reasoning, a recap, a call's code and language, a tool's
// reply and name, a quoted file's name, a canvas document's name, type and
// content and an edit of it, an error, an attachment's name and type.
boost::json::value folded_conversation(std::string_view text)
{
    // Messages are gathered in display order first and linked into a tree at the end, so a new
    // shape needs just one more `add` call and no ids of its own.
    boost::json::array messages;
    // `extra` holds members that go on top of the three standard ones. They are whole members, not
    // merged ones: a call that passes `author` replaces the default author entirely.
    const auto add = [&](std::string_view role, boost::json::object content,
                         boost::json::object extra = {}) {
        // The author's name is the hostile text by default, which is how the execution output
        // below gets a tool name made of it.
        boost::json::object message{{"author", {{"role", role}, {"name", text}}},
                                    {"create_time", 1700000000},
                                    {"content", std::move(content)}};
        // Assigning by key adds a member such as `recipient` or `metadata`, and overwrites one
        // that is already there, such as `author`.
        for (auto& [key, value] : extra)
            message[key] = value;
        messages.emplace_back(std::move(message));
    };
    // Takes its own parameter instead of using the outer `text`, because the canvas messages pass
    // serialized JSON here.
    const auto text_content = [](std::string_view t) {
        return boost::json::object{{"content_type", "text"}, {"parts", {t}}};
    };
    // The innermost braces are one attachment object and the pair around them is the array holding
    // it. Both the name and the type are hostile, while the id and the size stay plain.
    add("user", text_content(text),
        {{"metadata",
          {{"attachments",
            {{{"id", "file-Abc1"}, {"name", text}, {"mime_type", text}, {"size", 10}}}}}}});
    add("assistant",
        {{"content_type", "thoughts"}, {"thoughts", {{{"summary", text}, {"content", text}}}}});
    // The recipient makes this a call to a tool; both its code and its language label carry the
    // text.
    add("assistant", {{"content_type", "code"}, {"language", text}, {"text", text}},
        {{"recipient", "python"}});
    add("tool", {{"content_type", "execution_output"}, {"text", text}});
    // The author is replaced as a whole here, because this reply needs the fixed tool name
    // `file_search`. The text goes into the quote's domain and body instead.
    add("tool", {{"content_type", "tether_quote"}, {"domain", text}, {"text", text}},
        {{"author", {{"role", "tool"}, {"name", "file_search"}}}});
    add("assistant", {{"content_type", "reasoning_recap"}, {"content", text}});
    // A canvas call is a message whose text is itself JSON. Serializing it escapes the quotes,
    // backslashes and line breaks of `text`, so the call still parses and the text arrives in the
    // three fields; pasted in by hand, a single quote mark would end the string early. The type
    // becomes `code/` followed by the text, for example `code/<script>`.
    const std::string create = boost::json::serialize(boost::json::value{
        {"name", text}, {"type", "code/" + std::string(text)}, {"content", text}});
    add("assistant", text_content(create), {{"recipient", "canmore.create_textdoc"}});
    // The same call with the type `document`, so that the content is also tried without a code
    // type in front of it.
    const std::string markdown_create = boost::json::serialize(
        boost::json::value{{"name", text}, {"type", "document"}, {"content", text}});
    add("assistant", text_content(markdown_create), {{"recipient", "canmore.create_textdoc"}});
    // The pattern `.*` matches whatever the earlier canvas content is, so the edit does not depend
    // on the text under test.
    const std::string update = boost::json::serialize(
        boost::json::value{{"updates", {{{"pattern", ".*"}, {"replacement", text}}}}});
    add("assistant", text_content(update), {{"recipient", "canmore.update_textdoc"}});
    // The reply to an edit that failed: the error type in the canvas metadata is hostile too, next
    // to the reply's own text.
    add("tool", text_content(text),
        {{"author", {{"role", "tool"}, {"name", "canmore.update_textdoc"}}},
         {"metadata", {{"canvas", {{"is_failure", true}, {"error_type", text}}}}}});
    add("system", {{"content_type", "system_error"}, {"text", text}});
    // Here the recipient itself is the hostile text, so the name of a called tool is covered as
    // well as its arguments.
    add("assistant", text_content(text), {{"recipient", text}});

    // The root points at `m0` before the loop creates it. That holds because at least one message
    // has been added above.
    boost::json::object mapping{
        {"r", {{"message", nullptr}, {"parent", nullptr}, {"children", {"m0"}}}}};
    // Message i becomes node `m<i>`, with the one before as its parent and the one after as its
    // only child. With the twelve messages above, `m0` has parent `r` and child `m1`, and `m11`
    // has parent `m10` and no child.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        boost::json::array children;
        // Without this test the last node would name a child that is not in the mapping.
        if (i + 1 < messages.size())
            children.emplace_back("m" + std::to_string(i + 1));
        mapping["m" + std::to_string(i)] = {
            {"message", messages[i]},
            {"parent", i == 0 ? std::string("r") : "m" + std::to_string(i - 1)},
            {"children", children}};
    }
    return boost::json::value{{"title", "t"}, {"mapping", mapping}};
}

// The pieces that hostile messages are made of: tag and attribute syntax,
// script schemes spelled in the ways a browser still reads, Markdown's link
// and autolink forms, references, LaTeX delimiters and escapes.
constexpr std::string_view PIECES[] = {"<",
                                       ">",
                                       "</",
                                       "/>",
                                       "script",
                                       "SCRIPT",
                                       "img",
                                       "svg",
                                       "iframe",
                                       " src=",
                                       " onerror=",
                                       " onload=",
                                       "ONCLICK=",
                                       "\"",
                                       "'",
                                       "`",
                                       "=",
                                       " ",
                                       "\n",
                                       "\n\n",
                                       "\t",
                                       "javascript:",
                                       "JaVaScRiPt:",
                                       "java\tscript:",
                                       "vbscript:",
                                       "data:text/html,",
                                       "data:image/svg+xml,",
                                       "&#106;",
                                       "&#x6A;",
                                       "&colon;",
                                       "&lt;",
                                       "&gt;",
                                       "&amp;",
                                       "&quot;",
                                       "&#0;",
                                       "&",
                                       "#",
                                       ";",
                                       "[",
                                       "]",
                                       "(",
                                       ")",
                                       "](",
                                       "![",
                                       "[r]",
                                       "[r]: ",
                                       "<http://",
                                       "<mailto:",
                                       "https://x.y/",
                                       "www.x.y/",
                                       "a@b.c",
                                       "alert(1)",
                                       "\\",
                                       "\\[",
                                       "\\]",
                                       "\\(",
                                       "\\)",
                                       "$",
                                       "$$",
                                       "*",
                                       "_",
                                       "~",
                                       "```",
                                       "    ",
                                       "> ",
                                       "- ",
                                       "1. ",
                                       "#",
                                       "<!--",
                                       "-->",
                                       "<!",
                                       "<?",
                                       "%",
                                       "%0a",
                                       "\xC2\xA0",
                                       "\xEF\xBF\xBD",
                                       "\xF0\x9F\x99\x82"};

// Joins randomly drawn pieces into one text. The generator is taken by reference and moves on with
// each draw, so successive calls give different texts, while a generator with the same seed
// repeats the whole series.
std::string hostile_text(std::mt19937& random)
{
    // Both bounds of this distribution are inclusive, hence the minus one: the largest draw is the
    // index of the last piece.
    std::uniform_int_distribution<std::size_t> piece(0, std::size(PIECES) - 1);
    // At least one piece, so the text is never empty, though it can be nothing but spaces or line
    // breaks.
    std::uniform_int_distribution<int> count(1, 40);
    std::string text;
    // The length is drawn once, when the loop starts, and each round then draws one piece.
    for (int k = count(random); k > 0; --k)
        text += PIECES[piece(random)];
    return text;
}

// The null string stands for a page without a search. The others are chosen to match inside HTML
// syntax as well as in words: `quot` and `amp` occur in character references such as `&quot;`, and
// `on`, `=x`, `<` and the quote mark occur in tags and attributes. Highlighting that wrapped such
// a match would break the markup around it.
const QStringList QUERIES = {QString(), u"a"_s, u"on"_s, u"script"_s, u"javascript"_s, u"quot"_s,
                             u"amp"_s,  u"&"_s, u"<"_s,  u"\""_s,     u"=x"_s,         u"http"_s};

// Renders records the way the tests need them and gathers what the scanner reports. Results from
// all queries are joined into one list, so a failing test shows each query that breaks, not just
// the first.
class Pages final
{
public:
    Pages() : renderer(md) {}

    // The problems of the page of `record` under each query.
    QStringList problems(const boost::json::value& record, bool has_text = false) const
    {
        // The record is held in a local so that the view taken from it stays valid through all the
        // renderings below.
        const ConversationRecord held = record_fixtures::record(record);
        return problems(held.value(), has_text);
    }
    // Renders the page once per entry of `QUERIES`, so one call means twelve pages. An empty list
    // means that the scanner objected to none of them.
    QStringList problems(RecordView record, bool has_text = false) const
    {
        QStringList found;
        for (const QString& query : QUERIES) {
            const QString page = renderer.render_conversation(record, query);
            // A page without message blocks would pass the scan with nothing in it to check.
            // Callers that know their record has text to show pass `has_text`, which turns such a
            // page into a failure.
            if (has_text && !page.startsWith(u"<body>"))
                found << u"no message block in the page: "_s + page;
            // The two-argument `arg` fills both places in one pass, so a `%1` or `%2` inside the
            // reported problem is left as it is.
            for (const std::string& problem : PageScanner::page_problems(page.toStdString()))
                found << u"query \"%1\": %2"_s.arg(query, QString::fromStdString(problem));
        }
        return found;
    }

    // Declared before the renderer, and has to stay so: members are built in declaration order,
    // and the renderer's constructor is given this converter.
    MarkdownConverter md;
    ConversationRenderer renderer;
};

// Gives an empty array when the file cannot be opened, which callers cannot tell from an empty
// file.
QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// Each test is driven by rows: Qt Test runs the slot with the `_data` suffix first and then calls
// the test once per row. The tests share one converter and renderer, so rows also show whether
// rendering one record affects the next.
class TestPageSafety final : public QObject
{
    Q_OBJECT

private slots:
    void named_attacks_data();
    void named_attacks();
    void generated_messages_data();
    void generated_messages();
    void corpus_records_data();
    void corpus_records();
    void corpus_exports_data();
    void corpus_exports();
    // Borrows the rows of the named cases, so a case added there is tried on the statistics page
    // too. Its test must therefore fetch the same two columns.
    void statistics_page_carries_no_script_data() { named_attacks_data(); }
    void statistics_page_carries_no_script();

private:
    Pages pages;
};

// Each row is one way of getting script into a page, named so that a failure tells which. The
// columns must be declared before the first row is added.
void TestPageSafety::named_attacks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    // Most rows put the hostile part in the text and leave the title at `t`; rows about the title
    // give both.
    const auto row = [](const char* name, const char* text, const char* title = "t") {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(title);
    };
    row("raw script", "<script>alert(1)</script>");
    row("script upper case", "<SCRIPT SRC=//evil.example/x.js></SCRIPT>");
    // The line break falls inside the tag's name, so the text is no script tag as written and must
    // not become one when lines are joined.
    row("script split by a line", "<scr\nipt>alert(1)</script>");
    row("img onerror", "<img src=x onerror=alert(1)>");
    row("img onerror quoted", "<img src=\"x\" onerror=\"alert('1')\">");
    row("svg onload", "<svg/onload=alert(1)>");
    row("html block", "<div onclick=\"alert(1)\">\n\nx\n\n</div>");
    row("iframe", "<iframe src=\"javascript:alert(1)\"></iframe>");
    row("javascript link", "[click](javascript:alert(1))");
    row("javascript link upper case", "[click](JAVASCRIPT:alert(1))");
    row("javascript link with escapes", "[click](java\\script:alert(1))");
    // Reference 106 is the letter `j`: once references are resolved, the address reads
    // `javascript:`. A check made on the raw text would not see the scheme.
    row("javascript link with references", "[click](&#106;avascript:alert(1))");
    row("javascript link with colon reference", "[click](javascript&colon;alert(1))");
    // `%3A` is a percent-encoded colon, so the scheme's end appears only to something that decodes
    // the address.
    row("javascript link percent encoded", "[click](javascript%3Aalert(1))");
    row("javascript link in angle brackets", "[click](<javascript:alert(1)>)");
    row("javascript link with leading space", "[click](< javascript:alert(1)>)");
    // The address stands in a definition apart from the link, so it reaches the page by another
    // route than an inline one.
    row("javascript reference link", "[click][r]\n\n[r]: javascript:alert(1)");
    row("javascript image", "![x](javascript:alert(1))");
    row("vbscript link", "[x](vbscript:msgbox(1))");
    row("data text link", "[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)");
    row("data svg image", "![x](data:image/svg+xml,<svg onload=alert(1)>)");
    row("javascript autolink", "<javascript:alert(1)>");
    // The quote mark in the address would end an `href` attribute if it were written out
    // unescaped, and the rest would become an event handler. The next rows try the same with
    // addresses that have no brackets around them.
    row("attribute in autolink", "<https://x.example/\"onmouseover=\"alert(1)>");
    row("attribute in bare link", "https://x.example/\"onmouseover=\"alert(1)");
    row("attribute in www link", "www.x.example/'onclick='alert(1)");
    row("attribute in e-mail link", "\"onclick=alert(1)\"@x.example");
    row("quotes in link title", "[x](https://x.example \"a\" onclick=\"alert(1)\")");
    row("quotes in image alt", "![\" onerror=\"alert(1)](x.png)");
    row("entities", "&lt;script&gt;alert(1)&lt;/script&gt; &#60;img src=x onerror=alert(1)&#62;");
    row("entity spelled tag", "&#x3C;script&#x3E;alert(1)&#x3C;/script&#x3E;");
    row("code span", "`<script>alert(1)</script>`");
    row("fenced code", "```html\n<script>alert(1)</script>\n```");
    // The hostile part is on the fence's opening line, where the language name goes, and not in
    // the code itself.
    row("fenced code info string", "```\" onload=\"alert(1)\nx\n```");
    row("latex around a tag", "\\[<script>alert(1)</script>\\] \\(<img onerror=a>\\)");
    // The text is harmless in this row and the next, so a problem found there comes from the
    // title.
    row("quotes in title", "hi", "\"><script>alert(1)</script>");
    row("tag in title", "hi", "<img src=x onerror=alert(1)>");
    row("comment", "<!-- --><script>alert(1)</script>");
    // The bytes on both sides of the tag are U+FFFD, the replacement character, in UTF-8.
    row("unpaired surrogate", "\xEF\xBF\xBD<script>\xEF\xBF\xBD");
}

// Runs each row through both record shapes: the plain conversation with the row's title, then the
// one that repeats the text in folded sections, cards and notes.
void TestPageSafety::named_attacks()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    // Each row has visible text, so a page without message blocks counts as a failure here.
    const QStringList problems =
        pages.problems(conversation(text.toStdString(), title.toStdString()), true);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    const boost::json::value folded = folded_conversation(text.toStdString());
    const QStringList folded_problems = pages.problems(folded, true);
    QVERIFY2(folded_problems.isEmpty(), qPrintable(folded_problems.join(u'\n')));
    // The text did reach each of those places.
    const QString page =
        pages.renderer.render_conversation(record_fixtures::record(folded).value());
    // The scan above would also pass if the renderer dropped these sections, since markup that is
    // not there has no faults. Finding one opening tag of each kind shows that the hostile text
    // was in fact tried in them.
    for (const QString& place :
         {u"<details class=\"reasoning\">"_s, u"<details class=\"tool-activity\">"_s,
          u"<div class=\"canvas-card\">"_s, u"<div class=\"error-note\">"_s,
          u"<span class=\"attachment\">"_s})
        QVERIFY2(page.contains(place), qPrintable(place));
}

void TestPageSafety::generated_messages_data()
{
    QTest::addColumn<unsigned>("seed");
    // The seed is both the row's name and its data, so a failing row can be run again alone and
    // builds the same messages.
    for (unsigned seed = 1; seed <= 40; ++seed)
        QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
}

void TestPageSafety::generated_messages()
{
    QFETCH(unsigned, seed);
    // Seeded afresh for each row, so its texts do not depend on which rows ran before.
    std::mt19937 random(seed);
    // With 40 seeds this makes 1000 texts. Each is rendered in two shapes under twelve queries, so
    // 24 pages per text; that product is what sets the running time.
    for (int k = 0; k < 25; ++k) {
        // Drawn before the title, from the same generator. Swapping the draws, or adding one
        // between them, changes what each seed stands for.
        const std::string text = hostile_text(random);
        // `has_text` stays off for generated messages, because a text may consist of white space
        // alone.
        QStringList problems = pages.problems(conversation(text, hostile_text(random)));
        problems += pages.problems(folded_conversation(text));
        // The text is printed as a JSON string, so line breaks and tabs in it show up as escapes
        // and can be copied into a new named row.
        QVERIFY2(problems.isEmpty(),
                 qPrintable(u"text %1:\n"_s.arg(QString::fromStdString(
                                boost::json::serialize(boost::json::value(text)))) +
                            problems.join(u'\n')));
    }
}

void TestPageSafety::corpus_records_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(VELLUMINE_FUZZ_DIR "/corpus/conversation_model"));
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    // An absent or empty folder lists no files; without this check the test would have no rows and
    // so would check nothing.
    QVERIFY(!files.isEmpty());
    for (const QFileInfo& file : files)
        QTest::newRow(qPrintable(file.fileName())) << file.absoluteFilePath();
}

// These files are fuzz inputs that hold a search query as well as a record, so each record is
// checked under the fixed queries and under the file's own.
void TestPageSafety::corpus_records()
{
    QFETCH(QString, path);
    const QByteArray input = read(path);
    // `json` is a view, so `input` and `split` have to stay in scope for as long as it is used.
    const auto split = FuzzChecks::split_query(std::string_view(input.constData(), input.size()));
    const QString query = TextRules::to_qstring(split.first);
    const std::string_view json = split.second;
    // Kept in a local for the whole test, because the record views below come from this document.
    const RecordDocumentPtr document = record_fixtures::document(json);
    const auto check = [&](RecordView record) {
        QStringList problems = pages.problems(record);
        const QString page = pages.renderer.render_conversation(record, query);
        for (const std::string& problem : PageScanner::page_problems(page.toStdString()))
            problems << QString::fromStdString(problem);
        // Inside the lambda this macro returns from the lambda only, so after a failure the loop
        // below still goes on to the remaining records.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    };
    const RecordView root = document->root();
    // The root may be a list of records or a single one; anything that is not an array is checked
    // as one record, whatever its type.
    if (root.is_array()) {
        for (const RecordView record : root.elements())
            check(record);
    } else {
        check(root);
    }
}

void TestPageSafety::corpus_exports_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("zip");
    // The folder decides which reader a file is given to, and its name leads the row's name so
    // that equal file names in the two folders stay apart.
    for (const QString& target : {u"export_reader_json"_s, u"export_reader_zip"_s}) {
        const QDir dir(QStringLiteral(VELLUMINE_FUZZ_DIR "/corpus/") + target);
        for (const QFileInfo& file : dir.entryInfoList(QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(target + u'/' + file.fileName()))
                << file.absoluteFilePath() << (target == u"export_reader_zip");
    }
}

// Takes the longer way through the export reader, so the pages are made from records as it
// delivers them and not from fixtures.
void TestPageSafety::corpus_exports()
{
    QFETCH(QString, path);
    QFETCH(bool, zip);
    const QByteArray bytes = read(path);
    const std::string_view view(bytes.constData(), bytes.size());
    // The view borrows from `bytes`, which stays alive to the end of the test.
    const ExportReadResult result =
        zip ? ExportReader::read_zip_bytes(view) : ExportReader::read_json_bytes(view);
    // Many inputs may hold no readable conversation. The loop then does nothing, and the row shows
    // only that reading returns.
    for (const ConversationRecord& conversation : result.conversations) {
        const QStringList problems = pages.problems(conversation.value());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
}

// The statistics page shows titles and model names from the export, in its
// HTML and inside its SVG charts. Whatever they hold, the page has no script
// element and no element that could hold or fetch one, no event handler and
// no link that runs script; its only SVG elements are its three charts.
void TestPageSafety::statistics_page_carries_no_script()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    const std::string hostile = text.toStdString();
    // The title is the row's text followed by its title, so rows with a harmless text still bring
    // hostile characters: `hi` and `"><script>` become `hi"><script>`.
    boost::json::value record = conversation(hostile, hostile + title.toStdString());
    auto& mapping = record.get_object()["mapping"].get_object();
    // Only the assistant message gets a model name, and it is the hostile text. This has to happen
    // before the record is turned into a list for the calculator.
    mapping["a"].get_object()["message"].get_object()["metadata"] = {{"model_slug", hostile}};
    const ConversationList list{record_fixtures::record(record)};
    const ExportStatistics figures = StatisticsCalculator::calculate(list);
    // Shows that the model name was counted. With no model in the figures, the page would be
    // checked without that text in it.
    QCOMPARE(figures.models.size(), std::size_t(1));
    // The callback supplies a title for any index it is asked about, and each time it is the
    // hostile text.
    const QString page =
        StatisticsPage::page(figures, [&](std::size_t) { return QString::fromStdString(hostile); });

    static const std::set<std::string> charts = {"svg", "desc", "title", "rect", "text", "line"};
    // Names are compared exactly, so they are spelled in lower case here, including
    // `foreignobject`.
    static const std::set<std::string> forbidden = {
        "script", "iframe", "frame",   "frameset", "object",   "embed",    "applet",
        "base",   "link",   "form",    "math",     "template", "noscript", "foreignobject",
        "use",    "image",  "animate", "set",      "handler"};
    QStringList problems;
    int svg_elements = 0;
    int styles = 0;
    for (const PageScanner::Tag& tag : PageScanner::tags(page.toStdString())) {
        // Closing tags are skipped so that an element with both tags counts once in the totals
        // below.
        if (tag.closing)
            continue;
        if (forbidden.count(tag.name) != 0)
            problems << u"element "_s + QString::fromStdString(tag.name);
        svg_elements += tag.name == "svg";
        styles += tag.name == "style";
        for (const PageScanner::Attribute& attribute : tag.attributes) {
            // Any attribute that begins with `on` is refused, instead of a list of known handlers,
            // so a new event name needs no change here.
            if (attribute.name.starts_with("on"))
                problems << u"attribute "_s + QString::fromStdString(attribute.name);
            if ((attribute.name == "href" || attribute.name == "src" ||
                 attribute.name == "xlink:href") &&
                PageScanner::is_script_url(attribute.value))
                problems << u"script address in "_s + QString::fromStdString(attribute.name);
        }
    }
    // The count must match exactly: a fourth element would mean that text had turned into markup,
    // and fewer would mean that a chart was not drawn and so not checked.
    if (svg_elements != 3)
        problems << u"%1 svg elements"_s.arg(svg_elements);
    if (styles != 1)
        problems << u"%1 style elements"_s.arg(styles);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestPageSafety)
#include "test_page_safety.moc"
