/*
 * Renders hand-written, generated and real conversations with ConversationRenderer and checks the
 * HTML page, either byte for byte or by what a reader sees. Helpers build records from JSON, stand
 * in for the image and media linkers, and take pages apart: message_contents() cuts out message
 * HTML, parts_of() separates text in view from text inside folds. Many exact expectations are put
 * together from PAGE_HEAD and block(), so a change to the page's markup must be made there too.
 * Expected times are in UTC, which initTestCase() sets before the first test. Tests on real
 * exports need reference files.
 */
#include "CitationRewriter.h"
#include "ConversationProcessor.h"
#include "ConversationRenderer.h"
#include "ImageLinker.h"
#include "MarkdownConverter.h"
#include "MathJaxSetup.h"
#include "MediaLinker.h"
#include "MessageExtractor.h"
#include "RecordFixtures.h"
#include "ReferenceData.h"
#include "TextRules.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <ctime>
#include <ExportGenerator.h>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// A conversation whose mapping is one chain from a root node through the
// given messages, in order.
boost::json::value conversation_of(const boost::json::array& messages)
{
    // Two messages give root, node0 and node1, each the only child of the one before. With no
    // messages the mapping holds the root alone. No node ever gets two children, so such a
    // conversation has no branches.
    boost::json::object mapping;
    std::string parent = "root";
    mapping["root"] = {{"id", "root"},
                       {"message", nullptr},
                       {"parent", nullptr},
                       {"children", boost::json::array{}}};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string id = "node" + std::to_string(i);
        // The parent is in the mapping already, from the round before or as the root; as_object()
        // would throw on a key that operator[] had only just made. The child's ID goes into this
        // list before the child itself is added.
        mapping[parent].as_object()["children"].as_array().emplace_back(id);
        mapping[id] = {{"id", id},
                       {"message", messages[i]},
                       {"parent", parent},
                       {"children", boost::json::array{}}};
        parent = id;
    }
    // There is no current_node here, so a test that needs one builds its own mapping, as the one
    // on branches does.
    return {{"title", "Test"}, {"create_time", 1700000000}, {"mapping", mapping}};
}

boost::json::value message(std::string_view role, std::string_view text,
                           const boost::json::value& time = 1700000000)
{
    boost::json::object message{
        {"author", {{"role", role}}},
        {"content", {{"content_type", "text"}, {"parts", boost::json::array{text}}}}};
    // A null time leaves the key out altogether instead of writing null. The default of 1700000000
    // seconds is 22:13:20 UTC on 14 November 2023, the time that the expected pages show.
    if (!time.is_null())
        message["create_time"] = time;
    return message;
}

// Everything before the first block of a page made with default settings: the MathJax loader, its
// configuration and two sets of style rules. The configuration is taken from MathJaxSetup; the
// rest is spelled out, so any changed byte fails the exact tests. Other tests count on its two
// script and two style elements.
const QString PAGE_HEAD =
    u"<body><script type=\"text/javascript\" async "
    u"src=\"https://cdn.jsdelivr.net/npm/mathjax@3/es5/tex-mml-chtml.js\" "
    u"integrity=\"sha384-Wuix6BuhrWbjDBs24bXrjf4ZQ5aFeFWBuKkFekO2t8xFU0iNaLQfp2K6/1Nxveei\" "
    u"crossorigin=\"anonymous\"></script><script>"_s +
    QString::fromUtf8(MathJaxSetup::configuration().data(),
                      static_cast<qsizetype>(MathJaxSetup::configuration().size())) +
    u"</script>\n"
    u"<style>.highlight { background-color: #F8D879; padding: 2px 0; border-radius: 2px; "
    u"}</style>\n"
    u"<style>body { font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', 'sans-serif'; "
    u"font-size: 11pt; } pre { background-color: #F0F4F8; color: #C6E2FF; padding: 2px 5px; "
    u"border-radius: 6px; font-family: 'Consolas', 'Courier New', 'monospace'; white-space: "
    u"pre-wrap; } code { background-color: #F0F4F8; color: #6C5CE7; border-radius: 4px; "
    u"padding: 2px 5px; line-height: 1.5; font-family: 'Consolas', 'Courier New', "
    u"'monospace'; }</style>\n"_s;

QString block(const QString& css_class, const QString& sender, const QString& time,
              const QString& html)
{
    // This form of arg() fills all four places in one pass, so a per cent sign with a digit inside
    // the message HTML stays as it is. With chained calls a later argument could land in an
    // earlier one.
    return u"<div class=\"%1\"><div class=\"message-header\" style=\"background-color: #FFF157; "
           u"border-radius: 4px; padding: 2px 5px;\"><span class=\"sender\">%2</span> <span "
           u"class=\"timestamp\">%3</span></div><div class=\"message-content\">%4</div></div>"_s
               .arg(css_class, sender, time, html);
}

// A message whose content is the given parts, as a multimodal message holds
// them: image pointers (texts that begin with "pointer:") and texts.
boost::json::value multimodal(std::string_view role, std::initializer_list<std::string_view> parts)
{
    boost::json::array content_parts;
    for (const std::string_view part : parts) {
        // The prefix is eight characters long, and what follows it is the asset pointer. A text
        // without the prefix becomes a plain string part. Parts keep the order given, which the
        // tests on the order of images depend on.
        if (part.starts_with("pointer:")) {
            content_parts.push_back({{"content_type", "image_asset_pointer"},
                                     {"asset_pointer", part.substr(8)},
                                     {"size_bytes", 640100},
                                     {"width", 1536},
                                     {"height", 1152}});
        } else {
            content_parts.emplace_back(part);
        }
    }
    return {{"author", {{"role", role}}},
            {"create_time", 1700000000},
            {"content", {{"content_type", "multimodal_text"}, {"parts", content_parts}}}};
}

// Gives "images/<ID>.png" for the IDs it holds and nothing for others, and
// notes every ID it is asked for.
class ListedImages final : public ImageLinker
{
public:
    explicit ListedImages(std::set<std::string, std::less<>> ids) : m_ids(std::move(ids)) {}

    std::string image_address(std::string_view file_id) override
    {
        // Noted before the lookup, so IDs without an image are in the list too, and repeated ones
        // as often as they are asked for. An empty result says that there is no image to show.
        asked.emplace_back(file_id);
        return m_ids.contains(file_id) ? "images/" + std::string(file_id) + ".png" : std::string();
    }

    std::vector<std::string> asked;

private:
    // With std::less<> the set can look up a string_view directly, without making a std::string
    // for it first.
    std::set<std::string, std::less<>> m_ids;
};

QString image_element(const QString& address)
{
    // The per cent sign in the width is followed by no digit, so arg() leaves it alone and fills
    // only the address.
    return u"<img src=\"%1\" alt=\"Image\" loading=\"lazy\" style=\"display: block; max-width: "
           u"100%; height: auto; margin: 6px 0;\">"_s.arg(address);
}

// The whole file as one record; no record when it cannot be read.
ConversationRecord real_export(const char* name)
{
    QFile file(reference_data::real_export(QString::fromLatin1(name)));
    // QVERIFY returns without a value and so cannot stand in a function that returns a record. A
    // file that cannot be opened gives an empty record instead, which a test can notice by
    // is_object() or is_array().
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return record_fixtures::record(file.readAll());
}

// The message HTML of every block of a page.
QStringList message_contents(const QString& page)
{
    // The match is lazy and ends at the first two closing div tags in a row, those of the content
    // and its block. Message HTML spans lines, so the dot must match newlines. Where images follow
    // the content the match runs on into them, so this suits blocks of text.
    static const QRegularExpression content(u"<div class=\"message-content\">(.*?)</div></div>"_s,
                                            QRegularExpression::DotMatchesEverythingOption);
    QStringList contents;
    for (const QRegularExpressionMatch& match : content.globalMatch(page))
        contents << match.captured(1);
    return contents;
}

// The text of an HTML fragment as a reader sees it: no tags, the few
// references the converter writes decoded, every run of white space one space.
QString visible_text(QString html)
{
    // Inline tags go first and leave nothing, so a word with a highlighted half stays one word;
    // the other tags then become a space, which keeps two paragraphs apart. The word boundary
    // stops the a in the list from matching an audio tag.
    static const QRegularExpression inline_tag(u"</?(span|em|strong|code|a)\\b[^>]*>"_s);
    static const QRegularExpression tag(u"<[^>]*>"_s);
    static const QRegularExpression space(u"\\s+"_s);
    html.replace(inline_tag, QString());
    html.replace(tag, u" "_s);
    // References are decoded only after the tags are gone, or an escaped tag in the text would be
    // taken for a real one and removed.
    html.replace(u"&quot;"_s, u"\""_s).replace(u"&#39;"_s, u"'"_s);
    // The ampersand comes last. A text that talks about an escaped less-than sign holds a doubly
    // escaped one, and decoding the ampersand first would turn it into a bare sign.
    html.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&amp;"_s, u"&"_s);
    return html.replace(space, u" "_s).trimmed();
}

// A page taken apart by what its reader sees at once: the HTML and text
// outside every fold, the text inside folds, and the folds' summaries in
// page order (without their times).
struct PageParts
{
    QString shown_html;
    QString shown;
    QString folded;
    QStringList summaries;
    int open_folds = 0;
};

PageParts parts_of(const QString& page)
{
    // The page is split into whole tags and the runs of text between them, in order. This relies
    // on attribute values without a raw greater-than sign, which would end the tag too early.
    static const QRegularExpression token(u"(<[^>]*>)|([^<]+)"_s);
    static const QRegularExpression time(
        u"<span class=\"timestamp timestamp-inline\">[^<]*</span>"_s);
    PageParts parts;
    QString shown_html;
    QString folded_html;
    QString summary;
    // Folds can be nested, as a tool run is inside reasoning, so this counts how many are open
    // around the current piece. Text counts as shown only at zero.
    int depth = 0;
    bool in_summary = false;
    QString without_times = page;
    // Times in summaries are taken out first, so that summaries can be compared as whole strings.
    // The times in block headers have another class and stay in the text.
    without_times.replace(time, QString());
    bool in_head = false;
    for (const QRegularExpressionMatch& match : token.globalMatch(without_times)) {
        const QString piece = match.captured(0);
        // The page's scripts and rules are no text of its.
        if (piece.startsWith(u"<script"_s) || piece.startsWith(u"<style"_s)) {
            // From here every piece is skipped up to the closing tag, also anything in a script
            // that looks like a tag.
            in_head = true;
            continue;
        }
        if (piece == u"</script>"_s || piece == u"</style>"_s) {
            in_head = false;
            continue;
        }
        if (in_head)
            continue;
        if (piece.startsWith(u"<details"_s)) {
            ++depth;
            // Counted for folds at every depth. The details tags themselves are copied to neither
            // text.
            if (piece.contains(u" open"_s))
                ++parts.open_folds;
            continue;
        }
        if (piece == u"</details>"_s) {
            --depth;
            continue;
        }
        if (piece == u"<summary>"_s) {
            in_summary = true;
            summary.clear();
            continue;
        }
        if (piece == u"</summary>"_s) {
            in_summary = false;
            // Summaries are gathered in the order their tags close. A fold's summary stands before
            // its contents, so an outer fold comes before the folds inside it.
            parts.summaries << visible_text(summary);
            continue;
        }
        // Summary text goes neither to the shown nor to the folded text. That is how a recap used
        // as a fold's summary can be told from one that stands as a line of its own.
        if (in_summary)
            summary += piece;
        else if (depth == 0)
            shown_html += piece;
        else
            folded_html += piece;
    }
    parts.shown_html = shown_html;
    // Converted once over all the pieces together, so texts from neighbouring blocks end up one
    // space apart and can be matched as one string, such as a canvas title, its version and its
    // text.
    parts.shown = visible_text(shown_html);
    parts.folded = visible_text(folded_html);
    return parts;
}

// A conversation made of the messages of a JSON array, one chain of nodes.
ConversationRecord conversation_of_json(const QByteArray& messages)
{
    // Both parse() and as_array() throw when the text is not a JSON array, so a slip in a test's
    // literal cannot go unnoticed. Messages get no time unless the JSON gives them one.
    return record_fixtures::record(
        conversation_of(boost::json::parse(messages.toStdString()).as_array()));
}

// Gives "media/<ID>" for every recording and attachment.
class EveryMedia final : public MediaLinker
{
public:
    std::string audio_address(std::string_view file_id) override
    {
        return "media/" + std::string(file_id);
    }
    // The name does not matter here and no ID is turned down, so a test need not list the files it
    // uses.
    std::string attachment_address(std::string_view file_id, std::string_view) override
    {
        return "media/" + std::string(file_id);
    }
};

} // namespace

class TestConversationRenderer final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void page_of_one_user_message();
    void blocks_are_separated_by_one_newline();
    void notice_pages_data();
    void notice_pages();
    void senders_data();
    void senders();
    void message_without_time();
    void settings_reach_the_loader_data();
    void settings_reach_the_loader();

    // The formula delimiters (test_latex_delimiters) and the highlighting
    // (test_html_highlighter) as the page uses them.
    void latex_reaches_the_page_as_dollars();
    void query_is_highlighted_in_messages_only();

    void message_markup_cannot_run_script_data();
    void message_markup_cannot_run_script();

    void images_follow_the_text_in_their_block();
    void message_of_images_only_gets_a_block();
    void pointers_that_resolve_to_nothing_add_nothing();
    void image_of_the_real_export_follows_its_text();
    void citations_of_the_real_export_become_links();
    void inserted_links_follow_the_page_rules();

    void message_shapes_data();
    void message_shapes();
    void a_fold_holding_a_highlight_is_open_data();
    void a_fold_holding_a_highlight_is_open();
    void code_and_output_are_pre_blocks();
    void a_canvas_card_shows_its_document();
    void recordings_and_attachments_follow_the_text();
    void attachments_without_a_name_take_the_exports();
    void branches_are_marked_as_versions();
    void a_plain_page_has_no_rules_of_folds();

    void plain_conversations_read_as_before_data();
    void plain_conversations_read_as_before();
    void every_text_the_page_showed_is_still_there_data();
    void every_text_the_page_showed_is_still_there();
    void the_real_canvas_document_is_replayed();
    void the_real_reasoning_folds_under_its_recap();
    void the_real_attachment_is_named_and_its_quote_folded();
    void the_real_search_calls_are_folded_data();
    void the_real_search_calls_are_folded();

private:
    // Every renderer here is built on this one converter. Tests that work out the expected HTML by
    // calling convert() use it too, so both sides have the same Markdown settings.
    MarkdownConverter m_converter;
};

void TestConversationRenderer::initTestCase()
{
    // Blocks show local time, and the expected strings hold UTC times. tzset() makes the C library
    // read the changed variable; without it a zone read earlier could stay in use.
    qputenv("TZ", "UTC");
    tzset();
}

void TestConversationRenderer::page_of_one_user_message()
{
    const ConversationRenderer renderer(m_converter);
    // The single line break in the text is expected as a line break in the HTML as well, not as
    // the plain space that Markdown would otherwise make of it.
    const auto conversation =
        record_fixtures::record(conversation_of({message("user", "Hello *world*\nagain")}));
    // Written out without block(), which makes this the check on the markup that block() repeats
    // for the other tests.
    QCOMPARE(renderer.render_conversation(conversation.value()),
             PAGE_HEAD + u"<div class=\"user-message\"><div class=\"message-header\" "
                         u"style=\"background-color: #FFF157; border-radius: 4px; padding: 2px "
                         u"5px;\"><span class=\"sender\">You</span> <span "
                         u"class=\"timestamp\">14/11/2023 @ 22:13:20</span></div><div "
                         u"class=\"message-content\"><p>Hello <em>world</em><br />\nagain</p>\n"
                         u"</div></div></body>"_s);
}

void TestConversationRenderer::blocks_are_separated_by_one_newline()
{
    const ConversationRenderer renderer(m_converter);
    // The times differ by one second, so a block that took its neighbour's time would be noticed.
    const auto conversation = record_fixtures::record(
        conversation_of({message("user", "one"), message("assistant", "two", 1700000001)}));
    // The newline stands between the blocks only. None follows the last one, whose end is followed
    // directly by the closing body tag.
    QCOMPARE(renderer.render_conversation(conversation.value()),
             PAGE_HEAD +
                 block(u"user-message"_s, u"You"_s, u"14/11/2023 @ 22:13:20"_s, u"<p>one</p>\n"_s) +
                 u"\n"_s +
                 block(u"assistant-message"_s, u"ChatGPT"_s, u"14/11/2023 @ 22:13:21"_s,
                       u"<p>two</p>\n"_s) +
                 u"</body>"_s);
}

void TestConversationRenderer::notice_pages_data()
{
    QTest::addColumn<QByteArray>("conversation");
    QTest::addColumn<QString>("page");

    // These two strings are the whole page: a notice has neither the head nor a body tag around
    // it.
    const QString none = u"<h3>No messages found in this conversation</h3>"_s;
    const QString unreadable = u"<h3>No readable messages found in this conversation</h3>"_s;
    // The first three rows have no message to read: no mapping, an empty one, and a document that
    // is an array. They must end in the notice rather than in an exception.
    QTest::newRow("no mapping") << R"({"title": "x"})"_ba << none;
    QTest::newRow("empty mapping") << R"({"mapping": {}})"_ba << none;
    QTest::newRow("not an object") << R"([1, 2])"_ba << none;
    // Here messages exist but none of them gives any text. Spaces, a newline and a tab count as
    // blank, and so does the empty string, which leads to the other notice.
    QTest::newRow("blank messages")
        << QByteArray::fromStdString(boost::json::serialize(
               conversation_of({message("user", "  \n\t "), message("assistant", "")})))
        << unreadable;
    // Missing content must be taken like blank text, not as an error.
    QTest::newRow("message without content")
        << QByteArray::fromStdString(
               boost::json::serialize(conversation_of({boost::json::object{{"id", "x"}}})))
        << unreadable;
}

void TestConversationRenderer::notice_pages()
{
    QFETCH(QByteArray, conversation);
    QFETCH(QString, page);
    const ConversationRenderer renderer(m_converter);
    // The query is a word of both notices. As the page is compared whole, this also shows that a
    // notice is not highlighted.
    QCOMPARE(
        renderer.render_conversation(record_fixtures::record(conversation).value(), u"messages"_s),
        page);
}

void TestConversationRenderer::senders_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("css_class");
    QTest::addColumn<QString>("sender");

    // Only the role user, written just so, is expected to make a block of the user's. The last row
    // differs in one capital letter and falls to the other side, like the system role.
    QTest::newRow("user") << u"user"_s << u"user-message"_s << u"You"_s;
    QTest::newRow("assistant") << u"assistant"_s << u"assistant-message"_s << u"ChatGPT"_s;
    QTest::newRow("system") << u"system"_s << u"assistant-message"_s << u"ChatGPT"_s;
    QTest::newRow("upper-case user") << u"User"_s << u"assistant-message"_s << u"ChatGPT"_s;
}

void TestConversationRenderer::senders()
{
    QFETCH(QString, role);
    QFETCH(QString, css_class);
    QFETCH(QString, sender);
    const ConversationRenderer renderer(m_converter);
    const auto conversation =
        record_fixtures::record(conversation_of({message(role.toStdString(), "text")}));
    // Only the class and the sender depend on the role; time and content are the same in every
    // row.
    QCOMPARE(renderer.render_conversation(conversation.value()),
             PAGE_HEAD + block(css_class, sender, u"14/11/2023 @ 22:13:20"_s, u"<p>text</p>\n"_s) +
                 u"</body>"_s);
}

void TestConversationRenderer::message_without_time()
{
    const ConversationRenderer renderer(m_converter);
    const auto conversation =
        record_fixtures::record(conversation_of({message("assistant", "text", nullptr)}));
    // The timestamp element stays in the header and is merely empty, which is what the empty third
    // argument stands for.
    QCOMPARE(renderer.render_conversation(conversation.value()),
             PAGE_HEAD + block(u"assistant-message"_s, u"ChatGPT"_s, {}, u"<p>text</p>\n"_s) +
                 u"</body>"_s);
}

void TestConversationRenderer::settings_reach_the_loader_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("integrity");
    QTest::addColumn<QString>("loader");

    // The ampersand and the quotes in the location must be escaped in the attribute, as the first
    // bare quote would end it. An integrity value brings the crossorigin attribute with it.
    QTest::newRow("checked by its digest")
        << u"http://127.0.0.1:1/m.js?a=1&b=\"2\""_s << u"sha384-abc"_s
        << u"<script type=\"text/javascript\" async "
           u"src=\"http://127.0.0.1:1/m.js?a=1&amp;b=&quot;2&quot;\" "
           u"integrity=\"sha384-abc\" crossorigin=\"anonymous\"></script>"_s;
    // A page read from disk: a browser cannot check the script, and a
    // crossorigin request for a file would be refused.
    QTest::newRow("no integrity value")
        << u"mathjax/es5/tex-mml-chtml.js"_s << QString()
        << u"<script type=\"text/javascript\" async src=\"mathjax/es5/tex-mml-chtml.js\">"
           u"</script><script>"_s;
}

void TestConversationRenderer::settings_reach_the_loader()
{
    QFETCH(QString, location);
    QFETCH(QString, integrity);
    QFETCH(QString, loader);
    // Both settings are given here, while the other tests leave them out and get the defaults that
    // PAGE_HEAD spells out.
    const ConversationRenderer renderer(m_converter, location, integrity);
    const QString page = renderer.render_conversation(
        record_fixtures::record(conversation_of({message("user", "x")})).value());
    // Only the start of the page is compared. The second row's loader runs on to the next script
    // tag, which shows that no other attribute follows the address.
    QVERIFY2(page.startsWith(u"<body>"_s + loader), qPrintable(page));
}

void TestConversationRenderer::latex_reaches_the_page_as_dollars()
{
    const ConversationRenderer renderer(m_converter);
    // In a raw literal the backslashes are the message's own. The last opening bracket is never
    // closed, so it starts no formula.
    const QStringList contents = message_contents(renderer.render_conversation(
        record_fixtures::record(
            conversation_of({message("assistant", R"(\[x^2\] and \(a\) and \[ open)")}))
            .value()));
    // Delimiters are turned into dollar signs before the Markdown conversion, which would
    // otherwise take each backslash as an escape and drop it. That is what happens to the unclosed
    // one at the end: only its bracket is left.
    QCOMPARE(contents, QStringList{u"<p>$$x^2$$ and $a$ and [ open</p>\n"_s});
}

void TestConversationRenderer::query_is_highlighted_in_messages_only()
{
    const ConversationRenderer renderer(m_converter);
    // The query is in lower case and matches both You and you, and the page keeps the message's
    // own spelling. A match inside strong text gets its span inside that element.
    const QString page = renderer.render_conversation(
        record_fixtures::record(conversation_of({message("user", "You said 2023 **you**")}))
            .value(),
        u"you"_s);
    QCOMPARE(message_contents(page),
             QStringList{u"<p><span class=\"highlight\">You</span> said 2023 <strong><span "
                         u"class=\"highlight\">you</span></strong></p>\n"_s});
    // Two matches in the message and no third, although the sender in the header is also called
    // You.
    QCOMPARE(page.count(u"<span class=\"highlight\">"_s), 2);
    QVERIFY(page.contains(u"<span class=\"sender\">You</span>"_s));

    // The message's time is in 2023, so the number stands in the header but not in the text. A
    // highlight could only come from the header.
    const QString by_year = renderer.render_conversation(
        record_fixtures::record(conversation_of({message("user", "no year here")})).value(),
        u"2023"_s);
    QVERIFY(!by_year.contains(u"<span class=\"highlight\">"_s));
}

void TestConversationRenderer::message_markup_cannot_run_script_data()
{
    QTest::addColumn<QString>("text");

    // Raw elements, event handlers, and links or images written in Markdown are different ways in
    // which the text of a message could turn into running code.
    QTest::newRow("script element") << u"<script>alert(1)</script>"_s;
    QTest::newRow("script block") << u"<script>\nalert(1)\n</script>"_s;
    QTest::newRow("image error handler") << u"<img src=x onerror=alert(1)>"_s;
    QTest::newRow("handler in a block tag") << u"<div onmouseover=\"alert(1)\">x</div>"_s;
    QTest::newRow("javascript link") << u"[click](javascript:alert(1))"_s;
    QTest::newRow("javascript autolink") << u"<javascript:alert(1)>"_s;
    // These quotes would close the title attribute early if they were not escaped, and the rest
    // would then read as an event handler. The next two rows try the same with a single-quoted
    // title and with an image's description.
    QTest::newRow("quotes in link title") << u"[a](/x \"t\\\" onclick=\\\"alert(1)\")"_s;
    QTest::newRow("single-quoted title") << u"[a](/x 't\" onclick=\"alert(1)')"_s;
    QTest::newRow("quotes in image description") << u"![a\" onerror=\"alert(1)](/i.png)"_s;
    QTest::newRow("data html link") << u"[a](<data:text/html,<script>x</script>>)"_s;
    QTest::newRow("iframe") << u"<iframe src=\"javascript:alert(1)\"></iframe>"_s;
    // Closing two divs would end the content and its block and put the rest outside the message.
    // The check of the content alone would not see that part, but the count of script tags over
    // the whole page does.
    QTest::newRow("closing the content div") << u"</div></div><script>alert(1)</script>"_s;
}

void TestConversationRenderer::message_markup_cannot_run_script()
{
    QFETCH(QString, text);
    const ConversationRenderer renderer(m_converter);
    // The page is made without a query and with two that occur inside the markup of the rows, such
    // as in onerror. Highlighting inserts spans, which could break up a tag or an attribute that
    // was harmless before.
    for (const QString& query : {QString(), u"alert"_s, u"on"_s}) {
        const QString page = renderer.render_conversation(
            record_fixtures::record(conversation_of({message("user", text.toStdString())})).value(),
            query);
        const QStringList contents = message_contents(page);
        QCOMPARE(contents.size(), 1);
        // Every tag of the message's making, read as a browser would.
        static const QRegularExpression tag(u"<\\s*(/?)\\s*([A-Za-z][A-Za-z0-9-]*)([^>]*)>"_s);
        // Group 1 is the attribute's name. The value is in group 2, 3 or 4, for double quotes,
        // single quotes or none, and a name without a value leaves all three empty.
        static const QRegularExpression attribute(
            u"([^\\s=/\"'>]+)(?:\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+)))?"_s);
        // Group 2 of the tag pattern is the element's name and group 3 its attributes as one
        // string. Names are compared in lower case, since HTML does not tell the cases apart.
        for (const QRegularExpressionMatch& element : tag.globalMatch(contents.first())) {
            const QString name = element.captured(2).toLower();
            QVERIFY2(name != u"script" && name != u"iframe" && name != u"object" &&
                         name != u"embed" && name != u"style",
                     qPrintable(contents.first()));
            for (const QRegularExpressionMatch& pair : attribute.globalMatch(element.captured(3))) {
                const QString key = pair.captured(1).toLower();
                QVERIFY2(!key.startsWith(u"on"), qPrintable(contents.first()));
                // At most one of the three groups is filled, so joining them gives the value
                // however it was quoted.
                const QString value = pair.captured(2) + pair.captured(3) + pair.captured(4);
                // The harmless addresses in the rows are /x and /i.png. A link with any other
                // address must have lost it.
                if (key == u"href" || key == u"src")
                    QVERIFY2(value.startsWith(u"/"), qPrintable(contents.first()));
            }
        }
        // Nothing outside the blocks came from the message.
        QCOMPARE(page.count(u"<script"_s), 2);
    }
}

void TestConversationRenderer::images_follow_the_text_in_their_block()
{
    const ConversationRenderer renderer(m_converter);
    // The two pointers differ in their scheme and in the form of the ID, and both must be
    // recognised.
    ListedImages images({"file-Abc123", "file_00ff"});
    // The text stands between the two pointers, yet the page puts it first and the images together
    // after it, in the order of their parts.
    const auto conversation = record_fixtures::record(conversation_of(
        {multimodal("user", {"pointer:file-service://file-Abc123", "What is in this picture?",
                             "pointer:sediment://file_00ff"})}));
    const QString expected =
        PAGE_HEAD +
        u"<div class=\"user-message\"><div class=\"message-header\" style=\"background-color: "
        u"#FFF157; border-radius: 4px; padding: 2px 5px;\"><span class=\"sender\">You</span> "
        u"<span class=\"timestamp\">14/11/2023 @ 22:13:20</span></div><div "
        u"class=\"message-content\"><p>What is in this picture?</p>\n</div><div "
        u"class=\"message-images\">"_s +
        image_element(u"images/file-Abc123.png"_s) + image_element(u"images/file_00ff.png"_s) +
        u"</div></div></body>"_s;
    QCOMPARE(renderer.render_conversation(conversation.value(), {}, &images), expected);
    // Each image is looked up once. This is checked before the next rendering, which uses the same
    // linker and would add to the list.
    QCOMPARE(images.asked, (std::vector<std::string>{"file-Abc123", "file_00ff"}));

    // The query is highlighted in the text alone, never in the image elements.
    const QString highlighted =
        renderer.render_conversation(conversation.value(), u"image"_s, &images);
    // The word image is in the class, the description and the address of the elements but not in
    // the message, so there must be no match at all.
    QCOMPARE(highlighted.count(u"<span class=\"highlight\">"_s), 0);
    QVERIFY(highlighted.contains(image_element(u"images/file-Abc123.png"_s)));
}

void TestConversationRenderer::message_of_images_only_gets_a_block()
{
    const ConversationRenderer renderer(m_converter);
    ListedImages images({"file-Dalle1"});
    auto generated = multimodal("tool", {"pointer:file-service://file-Dalle1"});
    // A tool's text goes into a fold, as message_shapes() shows, but an image it made has to be in
    // view, in a block under ChatGPT's name.
    generated.as_object()["author"].as_object()["name"] = "dalle.text2im";
    const auto conversation =
        record_fixtures::record(conversation_of({message("user", "Draw a lighthouse"), generated}));

    const QString page = renderer.render_conversation(conversation.value(), {}, &images);
    // The content element is there although it is empty, so a block has the same frame with and
    // without text.
    QVERIFY(page.endsWith(
        u"<div class=\"assistant-message\"><div class=\"message-header\" style=\"background-color: "
        u"#FFF157; border-radius: 4px; padding: 2px 5px;\"><span class=\"sender\">ChatGPT</span> "
        u"<span class=\"timestamp\">14/11/2023 @ 22:13:20</span></div><div "
        u"class=\"message-content\"></div><div class=\"message-images\">"_s +
        image_element(u"images/file-Dalle1.png"_s) + u"</div></div></body>"_s));
    // Without images the message has nothing to show.
    QCOMPARE(message_contents(renderer.render_conversation(conversation.value())).size(), 1);
}

void TestConversationRenderer::pointers_that_resolve_to_nothing_add_nothing()
{
    const ConversationRenderer renderer(m_converter);
    ListedImages none({});
    // Of the user's four pointers two name a file. One of the others holds a path that climbs out
    // of its folder, and one is a web address; neither yields an ID.
    const auto conversation = record_fixtures::record(conversation_of(
        {multimodal("user",
                    {"pointer:file-service://file-Abc123", "Look", "pointer:sediment://file_9",
                     "pointer:file-service://../../etc/passwd", "pointer:https://x/file-1"}),
         multimodal("tool", {"pointer:file-service://file-Dalle1"})}));
    // An image that cannot be found must not leave an empty image group or an empty block, so the
    // page equals the one made without a linker. The second message has nothing to show in either.
    QCOMPARE(renderer.render_conversation(conversation.value(), u"look"_s, &none),
             renderer.render_conversation(conversation.value(), u"look"_s));
    // Pointers that name no file ID are never looked up.
    QCOMPARE(none.asked, (std::vector<std::string>{"file-Abc123", "file_9", "file-Dalle1"}));
}

void TestConversationRenderer::image_of_the_real_export_follows_its_text()
{
    VELLUMINE_REQUIRE_REFERENCE(reference_data::path(u"real-exports"));
    const auto conversation =
        real_export("aucontraire__echomine__tests_fixtures_golden_master_002_with_images_raw.json");
    QVERIFY(conversation->is_object());
    const ConversationRenderer renderer(m_converter);
    // The only image this linker knows, so the single image element counted below can come from no
    // other file.
    ListedImages images({"file-6y9faxjcnXrzx8UTUQepS7"});
    const QString page = renderer.render_conversation(conversation.value(), {}, &images);
    const QString text_and_image = u"<p>Interpret this painting</p>\n</div><div "
                                   u"class=\"message-images\">"_s +
                                   image_element(u"images/file-6y9faxjcnXrzx8UTUQepS7.png"_s) +
                                   u"</div></div>"_s;
    // On failure only the first 3000 characters are printed, as the page of a real conversation
    // can be long.
    QVERIFY2(page.contains(text_and_image), qPrintable(page.left(3000)));
    QCOMPARE(page.count(u"<img "_s), 1);
    // Without its file the page is the one the text alone gives.
    QVERIFY(!renderer.render_conversation(conversation.value()).contains(u"message-images"_s));
}

void TestConversationRenderer::citations_of_the_real_export_become_links()
{
    VELLUMINE_REQUIRE_REFERENCE(reference_data::path(u"real-exports"));
    const auto conversations =
        real_export("z1shivam__chatgpt-export-explorer__public_conversations.json");
    QVERIFY(conversations->is_array());
    // Stays empty when no title matches, which the check after the loop reports. The loop has no
    // break, so of several matches the last would be taken.
    RecordView vacation;
    for (const RecordView conversation : conversations->elements())
        if (ConversationProcessor::generate_title(conversation)
                .startsWith(u"Vacation Planning Ideas"))
            vacation = conversation;
    QVERIFY(vacation);

    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(vacation);
    // Citation marks are private-use characters from this range, so a single one left anywhere in
    // the page means that a marker was missed.
    for (const QChar c : page)
        QVERIFY2(c.unicode() < 0xE200 || c.unicode() > 0xE206, "a marker reached the page");
    // The marks could be removed and their contents left behind, so the words between them are
    // looked for as well.
    QVERIFY(!page.contains(u"turn0search"_s));
    QVERIFY(!page.contains(u"cite"_s));
    // The links come after the words they support, in one pair of parentheses, and the full stop
    // of the sentence is kept behind them.
    QVERIFY(page.contains(
        u"scenic drives (<a href=\"https://en.wikipedia.org/wiki/Autumn?utm_source=chatgpt.com\">"
        u"Wikipedia</a>, <a href=\"https://www.sunshinetravelers.com/blog/"
        u"top-10-fall-travel-destinations?utm_source=chatgpt.com\">sunshinetravelers.com</a>)."_s));
    // The group whose alt is "()" leaves nothing, not even its space.
    QVERIFY(page.contains(u"mountain hikes amid fall colors.</li>"_s));
    // The list of sources is a paragraph of its own, since the rewriter sets it off from the
    // answer with a blank line.
    QVERIFY(page.contains(u"<p>Sources: <a href=\"https://en.wikipedia.org/wiki/"
                          u"Autumn?utm_source=chatgpt.com\">Wikipedia</a>, "_s));

    // The inserted text is highlighted like the message's own.
    const QString highlighted = renderer.render_conversation(vacation, u"wikipedia"_s);
    // The span goes around the link's text only. The address contains the query as well and must
    // stay in one piece.
    QVERIFY(highlighted.contains(u"drives (<a href=\"https://en.wikipedia.org/wiki/"
                                 u"Autumn?utm_source=chatgpt.com\"><span "
                                 u"class=\"highlight\">Wikipedia</span></a>"_s));
    // Titles and the search still read the text as exported.
    QVERIFY(ConversationProcessor::get_content_text(vacation).find(
                "\uE200cite\uE202turn0search3") != std::string::npos);
}

void TestConversationRenderer::inserted_links_follow_the_page_rules()
{
    auto answer = message("assistant", "See \uE200cite\uE202turn0search1\uE201.");
    // alt is Markdown with two links. The first has a script for its address, with a pair of
    // parentheses inside those of the link.
    answer.as_object()["metadata"] = boost::json::parse(
        R"j({"content_references": [{"matched_text": "\ue200cite\ue202turn0search1\ue201",
             "type": "grouped_webpages",
             "alt": "([run](javascript:alert(1)), [site](https://example.org/a))"}]})j");
    const ConversationRenderer renderer(m_converter);
    const QString page =
        renderer.render_conversation(record_fixtures::record(conversation_of({answer})).value());
    // The rewriter passes alt on as Markdown, and the converter then treats its links like those
    // typed in a message. The script link keeps its text but has no address, and the other link is
    // whole.
    QCOMPARE(
        message_contents(page),
        QStringList{u"<p>See (<a>run</a>, <a href=\"https://example.org/a\">site</a>).</p>\n"_s});
}

void TestConversationRenderer::message_shapes_data()
{
    QTest::addColumn<QByteArray>("messages"); // a JSON array, one chain
    QTest::addColumn<QStringList>("shown");   // texts outside every fold
    QTest::addColumn<QStringList>("folded");  // texts inside folds only, in this order
    QTest::addColumn<QStringList>("summaries");

    // Every row sets its messages between this prompt and the answer. A fold that swallowed a
    // neighbour, or a run of tools that did not end at the answer, would therefore be noticed.
    const QByteArray question = R"j({"author": {"role": "user"}, "content": {"content_type":
        "text", "parts": ["When is high tide?"]}})j";
    const QByteArray answer = R"j({"author": {"role": "assistant"}, "content": {"content_type":
        "text", "parts": ["At 12:40."]}})j";
    // An empty middle adds no comma, since two in a row would not be valid JSON.
    const auto chain = [&](const QByteArray& middle) {
        return "[" + question + "," + middle + (middle.isEmpty() ? "" : ",") + answer + "]";
    };
    const QStringList both{u"When is high tide?"_s, u"At 12:40."_s};
    // The second step has a summary but no content, and must still be listed.
    const QByteArray thoughts = R"j({"author": {"role": "assistant"}, "content": {"content_type":
        "thoughts", "thoughts": [{"summary": "Reading the table", "content": "High water 12:40."},
                                 {"summary": "Checking the date", "content": ""}]}})j";
    const QByteArray recap = R"j({"author": {"role": "assistant"}, "content": {"content_type":
        "reasoning_recap", "content": "Thought for 12s"}, "metadata": {"finished_duration_sec": 12}})j";
    const QByteArray search_call = R"j({"author": {"role": "assistant"}, "recipient": "web",
        "content": {"content_type": "code", "language": "unknown", "text": "search(\"tide times\")"}})j";
    const QByteArray search_reply = R"j({"author": {"role": "tool", "name": "web"},
        "content": {"content_type": "text", "parts": ["Harbour tide table: 12:40"]}})j";
    // The same kind of work as search_call in another form: the text is JSON with a list of
    // queries, and the recipient is web.run. Both are expected under the same label.
    const QByteArray run_call = R"j({"author": {"role": "assistant"}, "recipient": "web.run",
        "content": {"content_type": "code", "language": "json",
                    "text": "{\"search_query\": [{\"q\": \"tide Lisbon\"}]}"}})j";

    // The base case: with nothing between prompt and answer there is no fold and no summary.
    QTest::newRow("prompt and answer") << chain({}) << both << QStringList() << QStringList();
    // The recap comes after the thoughts but heads their fold. As it is then a summary, it is in
    // neither of the two lists of texts.
    QTest::newRow("reasoning folds under its recap")
        << chain(thoughts + "," + recap) << both
        << QStringList{u"Reading the table"_s, u"High water 12:40."_s, u"Checking the date"_s}
        << QStringList{u"Thought for 12s"_s};
    // With no thoughts there is nothing to fold, so the recap is shown as a line and there is no
    // summary.
    QTest::newRow("a recap alone is a line")
        << chain(recap) << both + QStringList{u"Thought for 12s"_s} << QStringList()
        << QStringList();
    // The fold needs a label even when no recap gives one, and Thinking takes its place.
    QTest::newRow("reasoning without a recap")
        << chain(thoughts) << both << QStringList{u"Reading the table"_s}
        << QStringList{u"Thinking"_s};
    // An empty list must not leave an empty fold with a label.
    QTest::newRow("empty thoughts show nothing")
        << chain(R"j({"author": {"role": "assistant"}, "content": {"content_type": "thoughts",
                    "thoughts": []}})j")
        << both << QStringList() << QStringList();
    // Tool work between two thoughts does not split the reasoning but becomes a fold inside it. An
    // outer summary comes before an inner one, so the recap is first in the list, and the folded
    // texts keep the order of the messages.
    QTest::newRow("a search while thinking stays in order inside the reasoning")
        << chain(thoughts + "," + run_call + R"j(, {"author": {"role": "tool", "name": "web.run"},
                 "content": {"content_type": "text", "parts": ["Lisbon tides"]}},
                 {"author": {"role": "assistant"}, "content": {"content_type": "thoughts",
                  "thoughts": [{"summary": "Comparing", "content": "Both agree."}]}},)j" +
                 recap)
        << both
        << QStringList{u"Reading the table"_s, u"tide Lisbon"_s, u"Lisbon tides"_s, u"Comparing"_s}
        << QStringList{u"Thought for 12s"_s, u"Searched the web"_s};
    // The preamble stays in view although it stands between thoughts and recap. The thoughts are
    // empty here, so the recap is a line as well and there is no fold.
    QTest::newRow("a preamble between thoughts and recap is shown")
        << chain(R"j({"author": {"role": "assistant"}, "content": {"content_type": "thoughts",
                    "thoughts": []}}, {"author": {"role": "assistant"}, "channel": "commentary",
                    "content": {"content_type": "text", "parts": ["Let me look that up."]},
                    "metadata": {"is_thinking_preamble_message": true}},)j" +
                 recap)
        << both + QStringList{u"Let me look that up."_s, u"Thought for 12s"_s} << QStringList()
        << QStringList();
    // The call and its reply share one fold, so there is one summary for two messages.
    QTest::newRow("web search call and reply")
        << chain(search_call + "," + search_reply) << both
        << QStringList{u"search(\"tide times\")"_s, u"Harbour tide table: 12:40"_s}
        << QStringList{u"Searched the web"_s};
    // The output has a content type of its own, execution_output, and still joins the fold of the
    // call before it.
    QTest::newRow("code sent to python and its output")
        << chain(R"j({"author": {"role": "assistant"}, "recipient": "python", "content":
                    {"content_type": "code", "language": "unknown", "text": "print(6 * 7)"}},
                    {"author": {"role": "tool", "name": "python"}, "content":
                    {"content_type": "execution_output", "text": "42"}})j")
        << both << QStringList{u"print(6 * 7)"_s, u"42"_s} << QStringList{u"Ran code"_s};
    // Neighbouring tool messages form one run and one fold. Its label names each kind of work in
    // the order of the messages, and the reply from web adds no second mention.
    QTest::newRow("several tools in one run")
        << chain(search_call + "," + search_reply + R"j(, {"author": {"role": "assistant"},
                 "recipient": "python", "content": {"content_type": "code", "text": "1 + 1"}})j")
        << both << QStringList{u"search(\"tide times\")"_s, u"1 + 1"_s}
        << QStringList{u"Searched the web, Ran code"_s};
    // This recipient has no wording of its own, so the fold carries its bare name. The message is
    // sent to a tool, which is why text of the assistant is folded here at all.
    QTest::newRow("a tool of another name keeps it")
        << chain(R"j({"author": {"role": "assistant"}, "recipient": "bio", "content":
                    {"content_type": "text", "parts": ["User sails a dinghy."]}})j")
        << both << QStringList{u"User sails a dinghy."_s} << QStringList{u"bio"_s};
    // A null name cannot serve as a label, so a general one is expected.
    QTest::newRow("a tool's message that does not name its tool")
        << chain(R"j({"author": {"role": "tool", "name": null}, "content":
                    {"content_type": "execution_output", "text": "99"}})j")
        << both << QStringList{u"99"_s} << QStringList{u"Used a tool"_s};
    // No call comes before this reply, and it still gets a fold. Its whole text is the word text,
    // which may therefore appear nowhere in view.
    QTest::newRow("a tool's message of its own")
        << chain(R"j({"author": {"role": "tool", "name": "myfiles_browser"}, "content":
                    {"content_type": "text", "parts": ["text"]}})j")
        << both << QStringList{u"text"_s} << QStringList{u"myfiles_browser"_s};
    // The readable name for the label comes from domain; url holds only the file's ID.
    QTest::newRow("a file search quote names the file it read")
        << chain(R"j({"author": {"role": "tool", "name": "file_search"}, "content":
                    {"content_type": "tether_quote", "url": "file-Abc123", "domain": "Resume.pdf",
                     "text": "Ten years at the bank."}})j")
        << both << QStringList{u"Ten years at the bank."_s} << QStringList{u"Read Resume.pdf"_s};
    // A hidden message that has text is not dropped but folded under a label of its own, so a
    // reader can still open it.
    QTest::newRow("hidden context that holds text")
        << chain(R"j({"author": {"role": "system"}, "content": {"content_type": "text", "parts":
                    ["The user is in Lisbon."]}, "metadata":
                    {"is_visually_hidden_from_conversation": true}})j")
        << both << QStringList{u"The user is in Lisbon."_s} << QStringList{u"Hidden context"_s};
    // The same kind of message with blank text must leave no fold behind.
    QTest::newRow("hidden messages without text show nothing")
        << chain(R"j({"author": {"role": "system"}, "content": {"content_type": "text", "parts":
                    [""]}, "metadata": {"is_visually_hidden_from_conversation": true}})j")
        << both << QStringList() << QStringList();
    // The error answers the call before it, so both are in one fold. The heading Error is the
    // page's own word, as the message's name field says tool_error.
    QTest::newRow("a tool's error is a note in its fold")
        << chain(R"j({"author": {"role": "assistant"}, "recipient": "browser", "content":
                    {"content_type": "code", "text": "click(1)"}}, {"author": {"role": "tool",
                    "name": "browser"}, "content": {"content_type": "system_error", "name":
                    "tool_error", "text": "Failed to fetch page."}})j")
        << both << QStringList{u"click(1)"_s, u"Error"_s, u"Failed to fetch page."_s}
        << QStringList{u"Searched the web"_s};
    // No tool is involved here, so the same kind of note stands in view.
    QTest::newRow("an error of the system is a note")
        << chain(R"j({"author": {"role": "system"}, "content": {"content_type": "system_error",
                    "name": "error", "text": "The answer could not be made."}})j")
        << both + QStringList{u"Error"_s, u"The answer could not be made."_s} << QStringList()
        << QStringList();
    // The call's text is itself JSON, hence the escaped quotes. Its name and content make the
    // card, while the version stands in the metadata of the tool's reply. The reply's own text is
    // folded.
    QTest::newRow("a canvas document shows, its call folds")
        << chain(R"j({"author": {"role": "assistant"}, "recipient": "canmore.create_textdoc",
                    "content": {"content_type": "text", "parts": ["{\"name\": \"Tide notes\", \"type\": \"document\", \"content\": \"Spring tides are higher.\"}"]}},
                    {"author": {"role": "tool", "name": "canmore.create_textdoc"}, "content":
                    {"content_type": "text", "parts": ["Created the document."]}, "metadata":
                    {"canvas": {"textdoc_id": "d1", "version": 1}}})j")
        << both + QStringList{u"Canvas Tide notes version 1"_s, u"Spring tides are higher."_s}
        << QStringList{u"Created the document."_s} << QStringList{u"Edited the canvas"_s};
    // The transcription is a part beside the recording and is shown like typed text. A player has
    // no text, so nothing more is listed for it.
    QTest::newRow("voice: the transcription is the text")
        << chain(R"j({"author": {"role": "user"}, "content": {"content_type": "multimodal_text",
                    "parts": [{"content_type": "audio_transcription", "text": "And tomorrow?",
                    "direction": "in"}, {"content_type": "real_time_user_audio_video_asset_pointer",
                    "audio_asset_pointer": {"asset_pointer": "sediment://file_00aa11"}}]}})j")
        << both + QStringList{u"And tomorrow?"_s} << QStringList() << QStringList();
    // The size is 83649 / 1024 = 81.69, shown as 81.7 KB. The prompt and the chip are matched as
    // one string, which also fixes their order.
    QTest::newRow("an attachment is a chip under its prompt")
        << chain(R"j({"author": {"role": "user"}, "content": {"content_type": "text", "parts":
                    ["old resume"]}, "metadata": {"attachments": [{"id": "file-5t5Zf7",
                    "name": "Resume.pdf", "size": 83649, "mime_type": "application/pdf"}]}})j")
        << both + QStringList{u"old resume Resume.pdf PDF · 81.7 KB"_s} << QStringList()
        << QStringList();
}

void TestConversationRenderer::message_shapes()
{
    QFETCH(QByteArray, messages);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, folded);
    QFETCH(QStringList, summaries);
    const ConversationRenderer renderer(m_converter);
    EveryMedia media;
    const QString page =
        renderer.render_conversation(conversation_of_json(messages).value(), {}, nullptr, &media);
    const PageParts parts = parts_of(page);
    for (const QString& text : shown)
        QVERIFY2(parts.shown.contains(text), qPrintable(text + u"\nnot in: "_s + parts.shown));
    // Each search starts behind the end of the last hit, so the listed texts must appear in the
    // given order. Other text may stand between them.
    qsizetype after = 0;
    for (const QString& text : folded) {
        // Being in a fold is not enough: a text that is in view as well fails here.
        QVERIFY2(!parts.shown.contains(text), qPrintable(text + u"\nshown in: "_s + parts.shown));
        const qsizetype at = parts.folded.indexOf(text, after);
        QVERIFY2(at >= 0, qPrintable(text + u"\nnot folded in order in: "_s + parts.folded));
        after = at + text.size();
    }
    // Only a row that expects no folded text is checked for extra text, since the other rows may
    // list just a part of what their folds hold.
    if (folded.isEmpty())
        QCOMPARE(parts.folded, QString());
    // Compared whole, so a fold too many or too few fails even if its text is not listed in the
    // row.
    QCOMPARE(parts.summaries, summaries);
    // Without a query there is no highlight, and so no reason for a fold to be open.
    QCOMPARE(parts.open_folds, 0);
}

void TestConversationRenderer::a_fold_holding_a_highlight_is_open_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("open"); // the summaries of the folds that are open

    QTest::newRow("no query") << QString() << QStringList();
    // The words are in the summary of a thinking step, which lies inside the reasoning fold. The
    // tool run nested in the same fold has no match and stays closed.
    QTest::newRow("in a thought") << u"tide table"_s << QStringList{u"Thought for 9s"_s};
    // The match is two folds deep. Opening the inner one alone would still hide it, so both are
    // expected, the outer one first.
    QTest::newRow("in a search while thinking")
        << u"harbour"_s << QStringList{u"Thought for 9s"_s, u"Searched the web"_s};
    // This run comes after the recap and is a fold of its own, so the reasoning stays closed.
    QTest::newRow("in a tool's reply") << u"forecast"_s << QStringList{u"Ran code"_s};
    QTest::newRow("in the answer only") << u"noon"_s << QStringList();
    // The summary is in view already; a fold's own words are no message text.
    QTest::newRow("in a recap") << u"thought for"_s << QStringList();
    QTest::newRow("a fold's label") << u"searched"_s << QStringList();
}

void TestConversationRenderer::a_fold_holding_a_highlight_is_open()
{
    QFETCH(QString, query);
    QFETCH(QStringList, open);
    // One conversation serves every query. The thoughts, the search and the recap make a reasoning
    // fold with a tool fold inside it; the python call and its output make a second fold after it,
    // and prompt and answer are in view.
    const auto conversation = conversation_of_json(R"j([
        {"author": {"role": "user"}, "content": {"content_type": "text", "parts": ["Tide?"]}},
        {"author": {"role": "assistant"}, "content": {"content_type": "thoughts", "thoughts": [
            {"summary": "Reading the tide table", "content": "High water."}]}},
        {"author": {"role": "assistant"}, "recipient": "web", "content": {"content_type": "code",
            "text": "search(\"harbour tides\")"}},
        {"author": {"role": "assistant"}, "content": {"content_type": "thoughts", "thoughts": [
            {"summary": "Done", "content": "Yes."}]}},
        {"author": {"role": "assistant"}, "content": {"content_type": "reasoning_recap",
            "content": "Thought for 9s"}},
        {"author": {"role": "assistant"}, "recipient": "python", "content": {"content_type":
            "code", "text": "tides()"}},
        {"author": {"role": "tool", "name": "python"}, "content": {"content_type":
            "execution_output", "text": "forecast: 12:40"}},
        {"author": {"role": "assistant"}, "content": {"content_type": "text", "parts":
            ["Around noon."]}}])j");
    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(conversation.value(), query);
    // Group 1 is filled only for an open fold. A match ends at the closing summary tag, before the
    // fold's contents, so folds nested inside are found by the matches that follow.
    static const QRegularExpression fold(
        u"<details class=\"[a-z-]+\"( open)?><summary>(.*?)</summary>"_s);
    QStringList opened;
    for (const QRegularExpressionMatch& match : fold.globalMatch(page))
        if (!match.captured(1).isEmpty())
            opened << visible_text(match.captured(2).remove(
                QRegularExpression(u"<span class=\"timestamp timestamp-inline\">[^<]*</span>"_s)));
    QCOMPARE(opened, open);
    // The recap is highlighted where it stands, in the summary, although its fold stays closed.
    if (query == u"thought for"_s)
        QVERIFY(page.contains(u"<summary><span class=\"highlight\">Thought for</span> 9s"_s));
}

void TestConversationRenderer::code_and_output_are_pre_blocks()
{
    // The output starts with a line of six backticks, which would close a Markdown fence of up to
    // six, and the code holds three. These characters have to come through as they are, and the
    // tag in the output must not be read as HTML.
    const auto conversation = conversation_of_json(R"j([
        {"author": {"role": "assistant"}, "recipient": "python", "create_time": 1700000000,
         "content": {"content_type": "code", "language": "unknown",
                     "text": "s = \"```\"\r\nprint(s * 2)"}},
        {"author": {"role": "tool", "name": "python"}, "create_time": 1700000001,
         "content": {"content_type": "execution_output", "text": "``````\n<b>"}}])j");
    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(conversation.value());
    // The code is marked as python although its language is given as unknown; the recipient here
    // is python. The carriage return is gone, quotes and angle brackets are escaped, and each text
    // ends in a newline. The output has no language and stands in an element of its own.
    QVERIFY2(
        page.contains(block(u"assistant-message"_s, u"ChatGPT"_s, u"14/11/2023 @ 22:13:20"_s,
                            u"<pre><code class=\"language-python\">s = &quot;```&quot;\nprint(s * "
                            u"2)\n</code></pre>\n"_s) +
                      u"\n"_s +
                      block(u"assistant-message"_s, u"ChatGPT"_s, u"14/11/2023 @ 22:13:21"_s,
                            u"<div class=\"execution-output\"><pre><code>``````\n&lt;b&gt;\n"
                            u"</code></pre>\n</div>"_s)),
        qPrintable(page));
}

void TestConversationRenderer::a_canvas_card_shows_its_document()
{
    // A call to the canvas tool is a message whose only part is a JSON text. The recipient says
    // what is to be done, so the two calls that create a document replace it below.
    const auto call = [](const char* body) {
        return boost::json::value{
            {"author", {{"role", "assistant"}}},
            {"recipient", "canmore.update_textdoc"},
            {"content", {{"content_type", "text"}, {"parts", boost::json::array{body}}}}};
    };
    // The name holds an ampersand and angle brackets, which must be escaped in the card's header.
    boost::json::value create = call(R"j({"name": "Tides & <moons>", "type": "document",
                                         "content": "# Notes\n\nSpring *tides*."})j");
    create.as_object()["recipient"] = "canmore.create_textdoc";
    boost::json::value program = call(R"j({"name": "tides.py", "type": "code/python",
                                          "content": "print('high')"})j");
    program.as_object()["recipient"] = "canmore.create_textdoc";
    // The order matters, as an edit applies to the document left by the calls before it. The
    // second pattern is a lone opening parenthesis, which is no valid regular expression. The last
    // call starts another document.
    const auto conversation = record_fixtures::record(conversation_of(
        {create, call(R"j({"updates": [{"pattern": "Spring", "replacement": "Neap"}]})j"),
         call(R"j({"updates": [{"pattern": "(", "replacement": "x"}]})j"), program}));
    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(conversation.value(), u"tides"_s);
    const QString header = u"<div class=\"canvas-card\"><div class=\"canvas-header\"><span "
                           u"class=\"canvas-label\">Canvas</span> "_s;
    // The first card shows the document as it was created, with Spring, although a later edit
    // changes the word. Highlighting works in the title and in the text and leaves the escaped
    // characters whole.
    QVERIFY2(page.contains(header + u"<span class=\"highlight\">Tides</span> &amp; &lt;moons&gt;"
                                    u"</div><div class=\"canvas-content\"><h1>Notes</h1>\n<p>"
                                    u"Spring <em><span class=\"highlight\">tides</span></em>.</p>\n"
                                    u"</div></div>"_s),
             qPrintable(page));
    // The edit gets a card that shows the document with the word replaced.
    QVERIFY(page.contains(u"<p>Neap <em><span class=\"highlight\">tides</span></em>.</p>"_s));
    // A pattern that cannot be read gives a note and the document without that edit. The text
    // still says Neap, so the edit before it is kept.
    QVERIFY(page.contains(u"<div class=\"canvas-note\">The edit was left out: its pattern is not "
                          u"one this viewer can read.</div><div class=\"canvas-content\"><h1>"
                          u"Notes</h1>\n<p>Neap"_s));
    // The type code/python makes the content a code block instead of Markdown. Either form of the
    // apostrophe will do, as a browser shows both alike.
    QVERIFY(page.contains(header + u"<span class=\"highlight\">tides</span>.py</div><div "
                                   u"class=\"canvas-content\"><pre><code class=\"language-python\">"
                                   u"print(&#39;high&#39;)\n</code></pre>\n</div></div>"_s) ||
            page.contains(header + u"<span class=\"highlight\">tides</span>.py</div><div "
                                   u"class=\"canvas-content\"><pre><code class=\"language-python\">"
                                   u"print('high')\n</code></pre>\n</div></div>"_s));
    // Cards are results, never inside the fold of the calls.
    const PageParts parts = parts_of(page);
    QVERIFY(parts.shown.contains(u"Canvas tides.py"_s));
}

void TestConversationRenderer::recordings_and_attachments_follow_the_text()
{
    // The attachments try one case each: a full entry, one the linker has no file for, an ID that
    // is no file of the export, an image, a name with two endings, and a blank name. The second
    // message has a recording whose transcription is empty.
    const auto conversation = conversation_of_json(R"j([
        {"author": {"role": "user"}, "create_time": 1700000000, "content": {"content_type":
         "multimodal_text", "parts": [{"content_type": "audio_transcription", "text": "Hello",
         "direction": "in"}, {"content_type": "real_time_user_audio_video_asset_pointer",
         "audio_asset_pointer": {"asset_pointer": "sediment://file_00aa11"}}]},
         "metadata": {"attachments": [
            {"id": "file-Abc123", "name": "Résumé <2024>.pdf", "size": 83649,
             "mime_type": "application/pdf"},
            {"id": "file-Gone99", "name": "gone.docx", "size": 1,
             "mime_type": "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
            {"id": "drive:1AbC", "name": "From the drive.xlsx", "size": 3145728},
            {"id": "file-Img1", "name": "photo.png", "mime_type": "image/png"},
            {"id": "file-Raw1", "name": "data.tar.gz"},
            {"id": "file-NoName", "name": "  "}]}},
        {"author": {"role": "assistant"}, "create_time": 1700000001, "content": {"content_type":
         "multimodal_text", "parts": [{"content_type": "audio_transcription", "text": "",
         "direction": "out"}, {"content_type": "audio_asset_pointer",
         "asset_pointer": "sediment://file_00bb22"}]}}])j");

    // Links what the export holds only.
    class SomeMedia final : public MediaLinker
    {
    public:
        std::string audio_address(std::string_view file_id) override
        {
            return "audio/" + std::string(file_id) + ".wav";
        }
        std::string attachment_address(std::string_view file_id, std::string_view name) override
        {
            // Noted before the decision below, so the file that is missing counts as asked for
            // too.
            asked.emplace_back(std::string(file_id) + " " + std::string(name));
            // An empty address makes the chip plain text instead of a link.
            return file_id == "file-Gone99" ? std::string() : "attachments/" + std::string(file_id);
        }
        std::vector<std::string> asked;
    } media;
    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(conversation.value(), {}, nullptr, &media);
    // Sizes go in steps of 1024: 83649 bytes are 81.7 KB and 3145728 are 3.0 MB, while a single
    // byte is written in the singular. Where the entry has no MIME type the last ending of the
    // name gives the type, so data.tar.gz is GZ. A missing size is left out, and the blank name
    // gets no chip.
    const QString chips =
        u"<div class=\"message-attachments\">"
        u"<a class=\"attachment\" href=\"attachments/file-Abc123\"><span class=\"attachment-name\">"
        u"Résumé &lt;2024&gt;.pdf</span> <span class=\"attachment-details\">PDF · 81.7 "
        u"KB</span></a>"
        u"<span class=\"attachment\"><span class=\"attachment-name\">gone.docx</span> <span "
        u"class=\"attachment-details\">Word document · 1 byte</span></span>"
        u"<span class=\"attachment\"><span class=\"attachment-name\">From the drive.xlsx</span> "
        u"<span class=\"attachment-details\">XLSX · 3.0 MB</span></span>"
        u"<a class=\"attachment\" href=\"attachments/file-Img1\"><span class=\"attachment-name\">"
        u"photo.png</span> <span class=\"attachment-details\">Image</span></a>"
        u"<a class=\"attachment\" href=\"attachments/file-Raw1\"><span class=\"attachment-name\">"
        u"data.tar.gz</span> <span class=\"attachment-details\">GZ</span></a></div>"_s;
    // This fixes the order within a block: the text, then the players, then the attachments.
    QVERIFY2(page.contains(u"<p>Hello</p>\n</div><div class=\"message-audio\"><audio controls "
                           u"preload=\"metadata\" src=\"audio/file_00aa11.wav\"></audio></div>"_s +
                           chips + u"</div>"_s),
             qPrintable(page));
    // A spoken answer without its text still has its player.
    QVERIFY(page.contains(u"<div class=\"message-content\"></div><div class=\"message-audio\">"
                          u"<audio controls preload=\"metadata\" src=\"audio/file_00bb22.wav\">"
                          u"</audio></div></div>"_s));
    // An attachment whose ID names no file of the export is never looked up.
    QCOMPARE(media.asked.size(), std::size_t(4));
    // The linker gets the name as exported, since escaping is for the page alone. The four lookups
    // are the six attachments less the one from the drive and the one with a blank name.
    QCOMPARE(media.asked.front(), std::string("file-Abc123 Résumé <2024>.pdf"));

    // Without a linker there are no players, and chips without links.
    const QString plain = renderer.render_conversation(conversation.value());
    QVERIFY(!plain.contains(u"<audio"_s));
    QVERIFY(!plain.contains(u"<a class=\"attachment\""_s));
    QVERIFY(plain.contains(u"PDF · 81.7 KB"_s));
}

void TestConversationRenderer::attachments_without_a_name_take_the_exports()
{
    // The entries lack different things: Dat1 and Dat4 have no name, Dat2 has a name without an
    // ending and no type, and Dat3 lacks neither. The last ID is not one of the export's files.
    const auto conversation = conversation_of_json(R"j([
        {"author": {"role": "user"}, "create_time": 1700000000, "content": {"content_type":
         "text", "parts": ["See the files"]},
         "metadata": {"attachments": [
            {"id": "file-Dat1", "size": 2048},
            {"id": "file-Dat2", "name": "notes"},
            {"id": "file-Dat3", "name": "a.pdf", "mime_type": "application/pdf"},
            {"id": "file-Dat4"},
            {"id": "drive:1AbC"}]}}])j");

    // The export names two of the files.
    class NamingMedia final : public MediaLinker
    {
    public:
        std::string audio_address(std::string_view) override { return {}; }
        std::string attachment_address(std::string_view file_id, std::string_view name) override
        {
            linked.emplace_back(std::string(file_id) + " " + std::string(name));
            return "attachments/" + std::string(file_id);
        }
        // Gives a name for two IDs and an empty string for any other, which leaves Dat4 without a
        // chip.
        std::string attachment_name(std::string_view file_id) override
        {
            asked.emplace_back(file_id);
            if (file_id == "file-Dat1")
                return "Screenshot_20250827_125754.jpg";
            if (file_id == "file-Dat2")
                return "notes.md";
            return {};
        }
        std::vector<std::string> asked;
        std::vector<std::string> linked;
    } media;
    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(conversation.value(), {}, nullptr, &media);
    // Dat1 takes both its name and its type from the export's file, with 2048 bytes as 2.0 KB.
    // Dat2 keeps its own name, notes, and takes only the type from notes.md.
    const QString chips =
        u"<div class=\"message-attachments\">"
        u"<a class=\"attachment\" href=\"attachments/file-Dat1\"><span class=\"attachment-name\">"
        u"Screenshot_20250827_125754.jpg</span> <span class=\"attachment-details\">JPG · 2.0 "
        u"KB</span></a>"
        u"<a class=\"attachment\" href=\"attachments/file-Dat2\"><span class=\"attachment-name\">"
        u"notes</span> <span class=\"attachment-details\">MD</span></a>"
        u"<a class=\"attachment\" href=\"attachments/file-Dat3\"><span class=\"attachment-name\">"
        u"a.pdf</span> <span class=\"attachment-details\">PDF</span></a></div>"_s;
    QVERIFY2(page.contains(chips), qPrintable(page));
    // Only what lacks a name or a type is asked for, and only of a file of the export.
    QCOMPARE(media.asked, (std::vector<std::string>{"file-Dat1", "file-Dat2", "file-Dat4"}));
    // The address is asked for after the name has been found, and with that name.
    QCOMPARE(media.linked.front(), std::string("file-Dat1 Screenshot_20250827_125754.jpg"));

    // Without a linker a nameless attachment has no chip.
    const QString plain = renderer.render_conversation(conversation.value());
    QVERIFY(!plain.contains(u"file-Dat1"_s));
    // These are the two with names of their own, Dat2 and Dat3.
    QCOMPARE(plain.count(u"class=\"attachment-name\""_s), 2);
}

void TestConversationRenderer::branches_are_marked_as_versions()
{
    // The user asked once; the answer was made three times, the last one
    // shown; under the second answer the tool work of a follow-up.
    const auto message = [](std::string_view role, std::string_view text) {
        // An object rather than a value, so that the name of a tool can be set on the author
        // directly. These messages have no time.
        return boost::json::object{
            {"author", {{"role", role}}},
            {"content", {{"content_type", "text"}, {"parts", boost::json::array{text}}}}};
    };
    boost::json::object reply = message("tool", "first reply");
    reply["author"].as_object()["name"] = "web";
    boost::json::object other_reply = message("tool", "second reply");
    other_reply["author"].as_object()["name"] = "web";
    // Written out by hand because conversation_of() makes chains only. The prompt q has three
    // children: a1, a tool's reply with an answer under it; a2, a tool's reply alone; and a3, an
    // answer.
    boost::json::object mapping{
        {"root", {{"parent", nullptr}, {"children", {"q"}}, {"message", nullptr}}},
        {"q",
         {{"parent", "root"},
          {"children", {"a1", "a2", "a3"}},
          {"message", message("user", "Tide?")}}},
        {"a1", {{"parent", "q"}, {"children", {"t1"}}, {"message", reply}}},
        {"t1",
         {{"parent", "a1"},
          {"children", boost::json::array{}},
          {"message", message("assistant", "Noon.")}}},
        {"a2", {{"parent", "q"}, {"children", boost::json::array{}}, {"message", other_reply}}},
        {"a3",
         {{"parent", "q"},
          {"children", boost::json::array{}},
          {"message", message("assistant", "At 12:40.")}}},
    };
    // The current node is the third alternative, so that is the one marked as shown last.
    boost::json::value conversation{{"mapping", mapping}, {"current_node", "a3"}};
    const ConversationRenderer renderer(m_converter);
    const QString page =
        renderer.render_conversation(record_fixtures::record(conversation).value());
    // Group 2 takes the start of the element right after the mark. That shows where a mark stands:
    // before the fold if an alternative begins with tool work, and before the block if it begins
    // with an answer.
    static const QRegularExpression mark(
        u"<div class=\"branch-version\">([^<]*)</div>(<[a-z]+ class=\"[a-z-]+\")"_s);
    QStringList marks;
    for (const QRegularExpressionMatch& match : mark.globalMatch(page))
        marks << match.captured(1) + u" on "_s + match.captured(2);
    QCOMPARE(marks, (QStringList{u"version 1 of 3 on <details class=\"tool-activity\""_s,
                                 u"version 2 of 3 on <details class=\"tool-activity\""_s,
                                 u"version 3 of 3, the one ChatGPT showed last on <div "
                                 u"class=\"assistant-message\""_s}));
    // The replies of two alternatives never share a fold.
    QCOMPARE(page.count(u"<details class=\"tool-activity\">"_s), 2);

    // Without a current node no version is the one shown last.
    conversation.as_object().erase("current_node");
    QVERIFY(!renderer.render_conversation(record_fixtures::record(conversation).value())
                 .contains(u"showed last"_s));
}

void TestConversationRenderer::a_plain_page_has_no_rules_of_folds()
{
    const ConversationRenderer renderer(m_converter);
    const QString plain = renderer.render_conversation(
        record_fixtures::record(
            conversation_of({message("user", "one"), message("assistant", "two")}))
            .value());
    // The first block follows the head directly, so no further style element can stand between
    // them.
    QVERIFY(plain.startsWith(PAGE_HEAD + u"<div class=\"user-message\">"_s));
    QVERIFY(!plain.contains(u"<details"_s));
    // A single reply from a tool is enough to make a fold, and with it the extra rules.
    const QString folded = renderer.render_conversation(conversation_of_json(R"j([
        {"author": {"role": "user"}, "content": {"content_type": "text", "parts": ["one"]}},
        {"author": {"role": "tool", "name": "web"}, "content": {"content_type": "text",
         "parts": ["two"]}}])j")
                                                            .value());
    QVERIFY(folded.startsWith(PAGE_HEAD + u"<style>details.reasoning"_s));
    // Two style elements belong to every page's head as PAGE_HEAD has it, and the third holds the
    // rules for folds.
    QCOMPARE(folded.count(u"<style>"_s), 3);
}

void TestConversationRenderer::plain_conversations_read_as_before_data()
{
    QTest::addColumn<QString>("file"); // a real export's name, or empty for a generated one
    QTest::newRow("generated") << QString();
    // A file need not be plain throughout, since the test passes over the conversations in it that
    // are not.
    for (const char* name :
         {"aucontraire__echomine__tests_fixtures_golden_master_001_simple_text_raw.json",
          "j1jaewon__j1jaewon.github.io__conversations-001.json",
          "z1shivam__chatgpt-export-explorer__public_conversations.json",
          "MAX0240-filesxo-2023-browsing-system-error.json"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A conversation of prompts and answers alone, without branches, reads as it
// always has, byte for byte: each message with text one block, its text
// through the citation rewriting, the formula delimiters and the converter.
void TestConversationRenderer::plain_conversations_read_as_before()
{
    QFETCH(QString, file);
    ConversationRecord document;
    if (file.isEmpty()) {
        // The directory and the file go at the end of this block, by which time readAll() has
        // taken the contents.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"conversations.json"_s);
        // Citations are the only extra asked for. Thinking, tools, canvas, voice and attachments,
        // which the other generated export turns on, would bring in folds and chips.
        QVERIFY(ExportGenerator::write(path, {u"--conversations"_s, u"60"_s, u"--messages"_s,
                                              u"4"_s, u"--seed"_s, u"17"_s, u"--citations"_s}));
        QFile json(path);
        QVERIFY(json.open(QIODevice::ReadOnly));
        document = record_fixtures::record(json.readAll());
    } else {
        VELLUMINE_REQUIRE_REFERENCE(reference_data::real_export(file));
        document = real_export(file.toLatin1().constData());
    }
    const ConversationRenderer renderer(m_converter);
    int compared = 0;
    // A return in this lambda, also the one made by a failing QCOMPARE, leaves only the lambda.
    // The loop over the conversations therefore asks currentTestFailed() itself.
    const auto compare = [&](RecordView conversation) {
        for (const RecordMember node : conversation.find("mapping").members()) {
            const RecordView children = node.value.find("children");
            if (children.is_array() && children.size() > 1)
                return; // branches are marked now
        }
        QStringList blocks;
        for (const RecordView message : ConversationProcessor::get_messages(conversation)) {
            if (!message.is_object())
                continue;
            // An optional without a value equals neither of the names compared below, so a message
            // whose role is missing or no string is not plain.
            const std::optional<std::string_view> role =
                message.find("author").find("role").if_string();
            const RecordView recipient = message.find("recipient");
            const RecordView metadata = message.find("metadata");
            const RecordView hidden = metadata.find("is_visually_hidden_from_conversation");
            const RecordView attachments = metadata.find("attachments");
            const std::string_view text = MessageExtractor::extract_text(message);
            // Messages without text give no block. They are passed over before the test for
            // plainness, so a blank hidden message does not rule a conversation out.
            if (text.empty())
                continue;
            // These conditions keep out what the page folds or adds to: other roles, messages sent
            // to a tool, hidden ones, attachments, and other kinds of content. A missing hidden
            // flag is an empty optional, which is not equal to true.
            const bool plain = (role == "user" || role == "assistant") &&
                               (!recipient || recipient.if_string() == "all") &&
                               hidden.if_bool() != true && !TextRules::is_filled(attachments) &&
                               message.find("content").find("content_type").if_string() == "text";
            // One such message can change more than its own block, as a fold also adds style rules
            // to the head, so the whole conversation is passed over.
            if (!plain)
                return; // a conversation with more than prompts and answers
            // The order counts: citations become Markdown links, formula delimiters become dollar
            // signs, and only then does the converter run. After it the links would stay raw
            // Markdown and the backslashes of the delimiters would be gone.
            const std::string html = m_converter.convert(
                ConversationRenderer::_preprocess_latex(CitationRewriter::rewrite(message, text)));
            blocks << QString::fromStdString(ConversationRenderer::_render_message(message, html));
        }
        // Such a conversation gives a notice page, which notice_pages() covers.
        if (blocks.isEmpty())
            return;
        QCOMPARE(renderer.render_conversation(conversation),
                 PAGE_HEAD + blocks.join(u'\n') + u"</body>"_s);
        ++compared;
    };
    if (document->is_array()) {
        for (const RecordView conversation : document->elements()) {
            compare(conversation);
            if (QTest::currentTestFailed())
                return;
        }
    } else {
        compare(document.value());
    }
    // Guards against a run in which each conversation was passed over and nothing was compared.
    QVERIFY(compared > 0);
}

void TestConversationRenderer::every_text_the_page_showed_is_still_there_data()
{
    QTest::addColumn<QString>("file"); // a real export's name, or empty for a generated one
    QTest::newRow("generated, every new shape") << QString();
    // Conversations with tools, canvas documents, thinking and attachments belong here, since the
    // check looks for their text and not for an exact page.
    for (const char* name : {"pionxzh-chatgpt-exporter-canvas-failed-edits.json",
                             "pionxzh-chatgpt-exporter-canvas-document-rewrite.json",
                             "pionxzh-chatgpt-exporter-thinking-summaries.json",
                             "pionxzh-chatgpt-exporter-thinking-single-preamble.json",
                             "pionxzh-chatgpt-exporter-image-generation.json",
                             "MineardAI-epistemic-graph-engine-filesearch-attachments.json",
                             "aucontraire-echomine-003-websearch-citations.json",
                             "aucontraire-echomine-content-types-synthetic.json",
                             "MAX0240-filesxo-2023-browsing-system-error.json",
                             "z1shivam__chatgpt-export-explorer__public_conversations.json",
                             "realazthat__chatgpt2graph__examples_conversations.json"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// What the page showed of each message before pages folded anything: its
// text through the citation rewriting, the formula delimiters and the
// Markdown converter. All of it is still in the page, shown or folded; code
// now reads as typed, so for code the text as exported counts too.
void TestConversationRenderer::every_text_the_page_showed_is_still_there()
{
    QFETCH(QString, file);
    ConversationRecord document;
    if (file.isEmpty()) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"conversations.json"_s);
        // The options turn on the shapes that the page folds or shows as a card, a player or a
        // chip.
        QVERIFY(ExportGenerator::write(path, {u"--conversations"_s, u"12"_s, u"--seed"_s, u"11"_s,
                                              u"--thinking"_s, u"--tools"_s, u"--canvas"_s,
                                              u"--voice"_s, u"--attachments"_s, u"--citations"_s}));
        QFile json(path);
        QVERIFY(json.open(QIODevice::ReadOnly));
        document = record_fixtures::record(json.readAll());
    } else {
        VELLUMINE_REQUIRE_REFERENCE(reference_data::real_export(file));
        document = real_export(file.toLatin1().constData());
    }
    const ConversationRenderer renderer(m_converter);
    int checked = 0;
    const auto check = [&](RecordView conversation) {
        const PageParts parts = parts_of(renderer.render_conversation(conversation));
        // The summaries are added because a recap that became a fold's summary is in neither of
        // the other texts. The spaces keep the ends of the parts from running into one word.
        const QString page_text =
            parts.shown + u' ' + parts.summaries.join(u' ') + u' ' + parts.folded;
        for (const RecordView message : ConversationProcessor::get_messages(conversation)) {
            if (!message.is_object())
                continue;
            const std::string_view text = MessageExtractor::extract_text(message);
            if (text.empty())
                continue;
            // The same steps as for plain conversations. The result goes through visible_text()
            // like the page itself, so only the words are compared and not the tags around them.
            const std::string before = m_converter.convert(
                ConversationRenderer::_preprocess_latex(CitationRewriter::rewrite(message, text)));
            const QString shown_before = visible_text(QString::fromStdString(before));
            // Escaping first lets angle brackets in the text survive visible_text(), which would
            // otherwise remove them as tags. It decodes them again and evens out the white space.
            const QString as_exported = visible_text(TextRules::to_qstring(text).toHtmlEscaped());
            QVERIFY2(page_text.contains(shown_before) || page_text.contains(as_exported),
                     qPrintable(shown_before.left(300)));
            ++checked;
        }
    };
    if (document->is_array()) {
        for (const RecordView conversation : document->elements()) {
            check(conversation);
            if (QTest::currentTestFailed())
                return;
        }
    } else {
        check(document.value());
    }
    // A document whose messages had no text would pass without this.
    QVERIFY(checked > 0);
}

void TestConversationRenderer::the_real_canvas_document_is_replayed()
{
    VELLUMINE_REQUIRE_REFERENCE(reference_data::path(u"real-exports"));
    const auto conversation = real_export("pionxzh-chatgpt-exporter-canvas-failed-edits.json");
    QVERIFY(conversation->is_object());
    const ConversationRenderer renderer(m_converter);
    const PageParts parts = parts_of(renderer.render_conversation(conversation.value()));
    // The document, and what became of each edit.
    QVERIFY(parts.shown.contains(u"Canvas canvas title 1 version 1 canvas 1"_s));
    // An edit that the tool turned down still has a card. The reason is given in parentheses, and
    // the text after the note is the old one.
    QVERIFY(parts.shown.contains(u"Canvas canvas title 1 ChatGPT could not make this edit "
                                 u"(invalid_replacement); the document is as it was. canvas 1"_s));
    QVERIFY(parts.shown.contains(u"ChatGPT could not make this edit (no_matches)"_s));
    // This card belongs to an edit that succeeded, so it has a version number and the changed
    // text.
    QVERIFY(parts.shown.contains(u"Canvas canvas title 1 version 4 canvas 1canvas 6"_s));
    // The raw calls and the tool's replies are folded, not shown as answers.
    QVERIFY(!parts.shown.contains(u"\"updates\""_s));
    QVERIFY(!parts.shown.contains(u"tool text"_s));
    // The call is found with its quotes as they were typed, since visible_text() has decoded them
    // again.
    QVERIFY(parts.folded.contains(u"{\"name\":\"canvas title 1\",\"type\":\"document\","
                                  u"\"content\":\"canvas 1\"}"_s));
    QVERIFY(parts.folded.contains(u"canvas call 1"_s));
    // Each run of canvas work has a fold of its own, so the label is there once for every run.
    QCOMPARE(parts.summaries.count(u"Edited the canvas"_s), 7);
    // Folds are listed in page order, so this also shows that the reasoning stands before the
    // canvas work.
    QCOMPARE(parts.summaries.first(), u"Thought for 43s"_s);
    // However much is folded, all five answers have to be in view.
    for (int n = 1; n <= 5; ++n)
        QVERIFY(parts.shown.contains(u"answer %1"_s.arg(n)));
}

void TestConversationRenderer::the_real_reasoning_folds_under_its_recap()
{
    VELLUMINE_REQUIRE_REFERENCE(reference_data::path(u"real-exports"));
    const auto conversation = real_export("pionxzh-chatgpt-exporter-thinking-summaries.json");
    QVERIFY(conversation->is_object());
    const ConversationRenderer renderer(m_converter);
    const PageParts parts = parts_of(renderer.render_conversation(conversation.value()));
    // The whole list is compared, so these two recaps head the only folds of the page.
    QCOMPARE(parts.summaries, (QStringList{u"Thought for 29s"_s, u"Thought for 14s"_s}));
    // A recap that heads a fold must not be repeated as a line.
    QVERIFY(!parts.shown.contains(u"Thought for"_s));
    QVERIFY(parts.shown.contains(u"question 1"_s) && parts.shown.contains(u"answer 1"_s));
    // The thinking steps in their order, each summary with its thought.
    qsizetype after = 0;
    for (const QString& step :
         {u"summary 1 thought 1"_s, u"summary 2 thought 2"_s, u"summary 3 thought 3"_s,
          u"summary 4"_s, u"summary 5"_s, u"summary 6 thought 4"_s, u"summary 7"_s}) {
        // The steps differ from one another, so searching on from the last hit is enough to prove
        // their order. A step without a thought is matched by its summary alone.
        const qsizetype at = parts.folded.indexOf(step, after);
        QVERIFY2(at >= 0, qPrintable(step + u" in "_s + parts.folded));
        after = at;
    }

    const auto preamble = real_export("pionxzh-chatgpt-exporter-thinking-single-preamble.json");
    const PageParts with_preamble = parts_of(renderer.render_conversation(preamble.value()));
    QVERIFY(with_preamble.shown.contains(u"preamble 1"_s));
    // Matched as one string to fix the order: the preamble, the recap as a line, and then the
    // sender and the text of the answer's block.
    QVERIFY(with_preamble.shown.contains(u"preamble 1 Thought for 16s ChatGPT answer 1"_s));
    QVERIFY(with_preamble.summaries.isEmpty());
}

void TestConversationRenderer::the_real_attachment_is_named_and_its_quote_folded()
{
    VELLUMINE_REQUIRE_REFERENCE(reference_data::path(u"real-exports"));
    const auto conversations =
        real_export("MineardAI-epistemic-graph-engine-filesearch-attachments.json");
    QVERIFY(conversations->is_array());
    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(conversations->at(0));
    const PageParts parts = parts_of(page);
    // The prompt, the file's name and the details are one string here, so the chip must follow its
    // own prompt directly.
    QVERIFY(parts.shown.contains(u"old resume Resume-Tyrone-Mineard.pdf PDF · 81.7 KB"_s));
    // The fold is named after the file that was read, not after the tool that read it.
    QVERIFY(parts.summaries.contains(u"Read Resume-Tyrone-Mineard.pdf"_s));
    QVERIFY(parts.folded.contains(u"Tyrone Mineard Columbus, Ohio"_s));
    // Finding the quoted words in a fold does not rule out a second copy in view, so that is
    // checked on its own.
    QVERIFY(!parts.shown.contains(u"Columbus, Ohio"_s));
    QVERIFY(parts.folded.contains(u"All the files uploaded by the user have been fully loaded"_s));
    // Its one branch: two answers to "I need an about me section".
    QCOMPARE(page.count(u"<div class=\"branch-version\">"_s), 2);
    // Between two truth values this comparison means that exactly one of them holds. Either
    // version may be the one shown last, but the first must be marked in one form or the other.
    QVERIFY(page.contains(u"<div class=\"branch-version\">version 1 of 2</div>"_s) !=
            page.contains(u"<div class=\"branch-version\">version 1 of 2, the one ChatGPT showed "
                          u"last</div>"_s));
}

void TestConversationRenderer::the_real_search_calls_are_folded_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("call");
    // The two rows differ in how the call is written, as a function or as JSON, and in the tool it
    // is sent to. Only the beginning of the call is given, which is enough to find it.
    QTest::newRow("search() sent to web") << u"aucontraire-echomine-003-websearch-citations.json"_s
                                          << u"search(\"I want to build an app in Java"_s;
    QTest::newRow("search_query sent to web.run")
        << u"z1shivam__chatgpt-export-explorer__public_conversations.json"_s
        << u"{\"search_query\":[{\"q\":\"best fall vacation destinations 2025\"}"_s;
}

void TestConversationRenderer::the_real_search_calls_are_folded()
{
    QFETCH(QString, file);
    QFETCH(QString, call);
    VELLUMINE_REQUIRE_REFERENCE(reference_data::real_export(file));
    const ConversationRecord document = real_export(file.toLatin1().constData());
    const ConversationRenderer renderer(m_converter);
    bool found = false;
    const auto check = [&](RecordView conversation) {
        const PageParts parts = parts_of(renderer.render_conversation(conversation));
        // Checked for every conversation of the file, also for those that do not hold this call.
        QVERIFY(!parts.shown.contains(call));
        if (parts.folded.contains(call)) {
            found = true;
            // Where the call is found, the page must have a fold with the wording for a search and
            // not only the tool's bare name.
            QVERIFY(parts.summaries.contains(u"Searched the web"_s));
        }
    };
    // An export is read either as an array of conversations or as a single one.
    if (document->is_array())
        for (const RecordView conversation : document->elements())
            check(conversation);
    else
        check(document.value());
    // Without this the test would pass on a file that does not hold the call at all.
    QVERIFY(found);
}

// Makes a QCoreApplication and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestConversationRenderer)
#include "test_conversation_renderer.moc"
