#include "ConversationProcessor.h"
#include "ConversationRenderer.h"
#include "ImageLinker.h"
#include "MarkdownConverter.h"
#include "MathJaxSetup.h"
#include "ReferenceData.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <ctime>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// A conversation whose mapping is one chain from a root node through the
// given messages, in order.
boost::json::value conversation_of(const boost::json::array& messages)
{
    boost::json::object mapping;
    std::string parent = "root";
    mapping["root"] = {{"id", "root"},
                       {"message", nullptr},
                       {"parent", nullptr},
                       {"children", boost::json::array{}}};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string id = "node" + std::to_string(i);
        mapping[parent].as_object()["children"].as_array().emplace_back(id);
        mapping[id] = {{"id", id},
                       {"message", messages[i]},
                       {"parent", parent},
                       {"children", boost::json::array{}}};
        parent = id;
    }
    return {{"title", "Test"}, {"create_time", 1700000000}, {"mapping", mapping}};
}

boost::json::value message(std::string_view role, std::string_view text,
                           const boost::json::value& time = 1700000000)
{
    boost::json::object message{
        {"author", {{"role", role}}},
        {"content", {{"content_type", "text"}, {"parts", boost::json::array{text}}}}};
    if (!time.is_null())
        message["create_time"] = time;
    return message;
}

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
        asked.emplace_back(file_id);
        return m_ids.contains(file_id) ? "images/" + std::string(file_id) + ".png" : std::string();
    }

    std::vector<std::string> asked;

private:
    std::set<std::string, std::less<>> m_ids;
};

QString image_element(const QString& address)
{
    return u"<img src=\"%1\" alt=\"Image\" loading=\"lazy\" style=\"display: block; max-width: "
           u"100%; height: auto; margin: 6px 0;\">"_s.arg(address);
}

boost::json::value real_export(const char* name)
{
    QFile file(reference_data::real_export(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return boost::json::parse(file.readAll().toStdString());
}

// The message HTML of every block of a page.
QStringList message_contents(const QString& page)
{
    static const QRegularExpression content(u"<div class=\"message-content\">(.*?)</div></div>"_s,
                                            QRegularExpression::DotMatchesEverythingOption);
    QStringList contents;
    for (const QRegularExpressionMatch& match : content.globalMatch(page))
        contents << match.captured(1);
    return contents;
}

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
    void settings_reach_the_loader();

    void preprocess_latex_data();
    void preprocess_latex();
    void latex_reaches_the_page_as_dollars();

    void highlighting_data();
    void highlighting();
    void query_is_highlighted_in_messages_only();
    void empty_query_changes_nothing();

    void message_markup_cannot_run_script_data();
    void message_markup_cannot_run_script();

    void images_follow_the_text_in_their_block();
    void message_of_images_only_gets_a_block();
    void pointers_that_resolve_to_nothing_add_nothing();
    void image_of_the_real_export_follows_its_text();
    void citations_of_the_real_export_become_links();
    void inserted_links_follow_the_page_rules();

private:
    MarkdownConverter m_converter;
};

void TestConversationRenderer::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
}

void TestConversationRenderer::page_of_one_user_message()
{
    const ConversationRenderer renderer(m_converter);
    const auto conversation = conversation_of({message("user", "Hello *world*\nagain")});
    QCOMPARE(renderer.render_conversation(conversation),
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
    const auto conversation =
        conversation_of({message("user", "one"), message("assistant", "two", 1700000001)});
    QCOMPARE(renderer.render_conversation(conversation),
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

    const QString none = u"<h3>No messages found in this conversation</h3>"_s;
    const QString unreadable = u"<h3>No readable messages found in this conversation</h3>"_s;
    QTest::newRow("no mapping") << R"({"title": "x"})"_ba << none;
    QTest::newRow("empty mapping") << R"({"mapping": {}})"_ba << none;
    QTest::newRow("not an object") << R"([1, 2])"_ba << none;
    QTest::newRow("blank messages")
        << QByteArray::fromStdString(boost::json::serialize(
               conversation_of({message("user", "  \n\t "), message("assistant", "")})))
        << unreadable;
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
    QCOMPARE(
        renderer.render_conversation(boost::json::parse(conversation.toStdString()), u"messages"_s),
        page);
}

void TestConversationRenderer::senders_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("css_class");
    QTest::addColumn<QString>("sender");

    QTest::newRow("user") << u"user"_s << u"user-message"_s << u"You"_s;
    QTest::newRow("assistant") << u"assistant"_s << u"assistant-message"_s << u"ChatGPT"_s;
    QTest::newRow("system") << u"system"_s << u"assistant-message"_s << u"ChatGPT"_s;
    QTest::newRow("tool") << u"tool"_s << u"assistant-message"_s << u"ChatGPT"_s;
    QTest::newRow("upper-case user") << u"User"_s << u"assistant-message"_s << u"ChatGPT"_s;
}

void TestConversationRenderer::senders()
{
    QFETCH(QString, role);
    QFETCH(QString, css_class);
    QFETCH(QString, sender);
    const ConversationRenderer renderer(m_converter);
    const auto conversation = conversation_of({message(role.toStdString(), "text")});
    QCOMPARE(renderer.render_conversation(conversation),
             PAGE_HEAD + block(css_class, sender, u"14/11/2023 @ 22:13:20"_s, u"<p>text</p>\n"_s) +
                 u"</body>"_s);
}

void TestConversationRenderer::message_without_time()
{
    const ConversationRenderer renderer(m_converter);
    const auto conversation = conversation_of({message("assistant", "text", nullptr)});
    QCOMPARE(renderer.render_conversation(conversation),
             PAGE_HEAD + block(u"assistant-message"_s, u"ChatGPT"_s, {}, u"<p>text</p>\n"_s) +
                 u"</body>"_s);
}

void TestConversationRenderer::settings_reach_the_loader()
{
    const ConversationRenderer renderer(m_converter, u"http://127.0.0.1:1/m.js?a=1&b=\"2\""_s,
                                        u"sha384-abc"_s);
    const QString page = renderer.render_conversation(conversation_of({message("user", "x")}));
    QVERIFY2(page.startsWith(u"<body><script type=\"text/javascript\" async "
                             u"src=\"http://127.0.0.1:1/m.js?a=1&amp;b=&quot;2&quot;\" "
                             u"integrity=\"sha384-abc\" crossorigin=\"anonymous\"></script>"_s),
             qPrintable(page));
}

void TestConversationRenderer::preprocess_latex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("converted");

    QTest::newRow("display") << R"(\[x^2\])"_ba
                             << "$$x^2$$"_ba;
    QTest::newRow("two inline spans, not one") << R"(\(a\) and \(b\))"_ba
                                               << "$a$ and $b$"_ba;
    QTest::newRow("display over lines") << "\\[\na +\nb\n\\]"_ba
                                        << "$$\na +\nb\n$$"_ba;
    QTest::newRow("inline inside display") << R"(\[ \(x\) \])"_ba
                                           << "$$ $x$ $$"_ba;
    QTest::newRow("display does not nest") << R"(\[ a \[ b \] c \])"_ba
                                           << R"($$ a \[ b $$ c \])"_ba;
    QTest::newRow("unclosed display") << R"(\[ a)"_ba
                                      << R"(\[ a)"_ba;
    QTest::newRow("unclosed after a closed span") << R"(\(a\) \(b)"_ba
                                                  << R"($a$ \(b)"_ba;
    QTest::newRow("closing without opening") << R"(a \] b \))"_ba
                                             << R"(a \] b \))"_ba;
    QTest::newRow("empty span") << R"(\[\])"_ba
                                << "$$$$"_ba;
    QTest::newRow("escaped backslash still opens") << R"(\\[x\])"_ba
                                                   << R"(\$$x$$)"_ba;
    QTest::newRow("inline closing inside display is not display") << R"(\( a \] b \))"_ba
                                                                  << R"($ a \] b $)"_ba;
    QTest::newRow("display spans before inline") << R"(\(a \[b\) c\])"_ba
                                                 << R"($a $$b$ c$$)"_ba;
    QTest::newRow("text around stays") << "price: 5 \\(x\\) ü"_ba
                                       << "price: 5 $x$ ü"_ba;
}

void TestConversationRenderer::preprocess_latex()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, converted);
    QCOMPARE(QByteArray::fromStdString(ConversationRenderer::_preprocess_latex(text.toStdString())),
             converted);
}

void TestConversationRenderer::latex_reaches_the_page_as_dollars()
{
    const ConversationRenderer renderer(m_converter);
    const QStringList contents = message_contents(renderer.render_conversation(
        conversation_of({message("assistant", R"(\[x^2\] and \(a\) and \[ open)")})));
    QCOMPARE(contents, QStringList{u"<p>$$x^2$$ and $a$ and [ open</p>\n"_s});
}

void TestConversationRenderer::highlighting_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("highlighted");

    QTest::newRow("both cases kept") << "<p>Foo and FOO</p>"_ba << u"foo"_s
                                     << "<p><span class=\"highlight\">Foo</span> and "
                                        "<span class=\"highlight\">FOO</span></p>"_ba;
    QTest::newRow("aa on aaa") << "aaa"_ba << u"aa"_s << "<span class=\"highlight\">aa</span>a"_ba;
    QTest::newRow("aa on aaaa") << "aaaa"_ba << u"aa"_s
                                << "<span class=\"highlight\">aa</span>"
                                   "<span class=\"highlight\">aa</span>"_ba;
    QTest::newRow("partial prefix then match")
        << "aab"_ba << u"ab"_s << "a<span class=\"highlight\">ab</span>"_ba;
    QTest::newRow("dot is literal")
        << "axb a.b"_ba << u"a.b"_s << "axb <span class=\"highlight\">a.b</span>"_ba;
    QTest::newRow("link text but not address")
        << "<a href=\"http://foo.example\">foo</a>"_ba << u"foo"_s
        << "<a href=\"http://foo.example\"><span class=\"highlight\">foo</span></a>"_ba;
    QTest::newRow("element names untouched")
        << "<em>em</em>"_ba << u"em"_s << "<em><span class=\"highlight\">em</span></em>"_ba;
    QTest::newRow("occurrence cut by a tag") << "<p><strong>foo</strong> bar</p>"_ba << u"foo bar"_s
                                             << "<p><strong>foo</strong> bar</p>"_ba;
    QTest::newRow("query ending inside a reference")
        << "<p>a&amp;b</p>"_ba << u"a&am"_s << "<p>a&amp;b</p>"_ba;
    QTest::newRow("reference as its character")
        << "<p>a&amp;b</p>"_ba << u"a&b"_s << "<p><span class=\"highlight\">a&amp;b</span></p>"_ba;
    QTest::newRow("reference name is not text")
        << "<p>&amp;</p>"_ba << u"amp"_s << "<p>&amp;</p>"_ba;
    QTest::newRow("less-than reference")
        << "1 &lt; 2"_ba << u"<"_s << "1 <span class=\"highlight\">&lt;</span> 2"_ba;
    QTest::newRow("numeric reference")
        << "x&#228;y"_ba << u"Ä"_s << "x<span class=\"highlight\">&#228;</span>y"_ba;
    QTest::newRow("non-ASCII case") << "Äpfel und äpfel"_ba << u"äPFEL"_s
                                    << "<span class=\"highlight\">Äpfel</span> und "
                                       "<span class=\"highlight\">äpfel</span>"_ba;
    QTest::newRow("simple folding keeps sharp s alone")
        << "Straße STRASSE"_ba << u"straße"_s
        << "<span class=\"highlight\">Straße</span> STRASSE"_ba;
    QTest::newRow("final sigma folds to sigma") << "ΟΔΟΣ οδος"_ba << u"οδοσ"_s
                                                << "<span class=\"highlight\">ΟΔΟΣ</span> "
                                                   "<span class=\"highlight\">οδος</span>"_ba;
    QTest::newRow("outside the basic plane")
        << "a 𐐀𐐨 b"_ba << u"𐐨𐐨"_s << "a <span class=\"highlight\">𐐀𐐨</span> b"_ba;
    QTest::newRow("emoji") << "x😀y"_ba << u"😀"_s << "x<span class=\"highlight\">😀</span>y"_ba;
    QTest::newRow("inside a formula")
        << "<p>$x+y$</p>"_ba << u"x+y"_s << "<p>$<span class=\"highlight\">x+y</span>$</p>"_ba;
    QTest::newRow("unclosed tag copied") << "a<b c"_ba << u"c"_s << "a<b c"_ba;
    QTest::newRow("white space in query")
        << "a  b a b"_ba << u"a b"_s << "a  b <span class=\"highlight\">a b</span>"_ba;
}

void TestConversationRenderer::highlighting()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, query);
    QFETCH(QByteArray, highlighted);
    QCOMPARE(QByteArray::fromStdString(
                 ConversationRenderer::_apply_html_highlighting(html.toStdString(), query)),
             highlighted);
}

void TestConversationRenderer::query_is_highlighted_in_messages_only()
{
    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(
        conversation_of({message("user", "You said 2023 **you**")}), u"you"_s);
    QCOMPARE(message_contents(page),
             QStringList{u"<p><span class=\"highlight\">You</span> said 2023 <strong><span "
                         u"class=\"highlight\">you</span></strong></p>\n"_s});
    QCOMPARE(page.count(u"<span class=\"highlight\">"_s), 2);
    QVERIFY(page.contains(u"<span class=\"sender\">You</span>"_s));

    const QString by_year =
        renderer.render_conversation(conversation_of({message("user", "no year here")}), u"2023"_s);
    QVERIFY(!by_year.contains(u"<span class=\"highlight\">"_s));
}

void TestConversationRenderer::empty_query_changes_nothing()
{
    const std::string html = "<p>a &amp; b</p>\n";
    QCOMPARE(ConversationRenderer::_apply_html_highlighting(html, {}), html);
}

void TestConversationRenderer::message_markup_cannot_run_script_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("script element") << u"<script>alert(1)</script>"_s;
    QTest::newRow("script block") << u"<script>\nalert(1)\n</script>"_s;
    QTest::newRow("image error handler") << u"<img src=x onerror=alert(1)>"_s;
    QTest::newRow("handler in a block tag") << u"<div onmouseover=\"alert(1)\">x</div>"_s;
    QTest::newRow("javascript link") << u"[click](javascript:alert(1))"_s;
    QTest::newRow("javascript autolink") << u"<javascript:alert(1)>"_s;
    QTest::newRow("quotes in link title") << u"[a](/x \"t\\\" onclick=\\\"alert(1)\")"_s;
    QTest::newRow("single-quoted title") << u"[a](/x 't\" onclick=\"alert(1)')"_s;
    QTest::newRow("quotes in image description") << u"![a\" onerror=\"alert(1)](/i.png)"_s;
    QTest::newRow("data html link") << u"[a](<data:text/html,<script>x</script>>)"_s;
    QTest::newRow("iframe") << u"<iframe src=\"javascript:alert(1)\"></iframe>"_s;
    QTest::newRow("closing the content div") << u"</div></div><script>alert(1)</script>"_s;
}

void TestConversationRenderer::message_markup_cannot_run_script()
{
    QFETCH(QString, text);
    const ConversationRenderer renderer(m_converter);
    for (const QString& query : {QString(), u"alert"_s, u"on"_s}) {
        const QString page = renderer.render_conversation(
            conversation_of({message("user", text.toStdString())}), query);
        const QStringList contents = message_contents(page);
        QCOMPARE(contents.size(), 1);
        // Every tag of the message's making, read as a browser would.
        static const QRegularExpression tag(u"<\\s*(/?)\\s*([A-Za-z][A-Za-z0-9-]*)([^>]*)>"_s);
        static const QRegularExpression attribute(
            u"([^\\s=/\"'>]+)(?:\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+)))?"_s);
        for (const QRegularExpressionMatch& element : tag.globalMatch(contents.first())) {
            const QString name = element.captured(2).toLower();
            QVERIFY2(name != u"script" && name != u"iframe" && name != u"object" &&
                         name != u"embed" && name != u"style",
                     qPrintable(contents.first()));
            for (const QRegularExpressionMatch& pair : attribute.globalMatch(element.captured(3))) {
                const QString key = pair.captured(1).toLower();
                QVERIFY2(!key.startsWith(u"on"), qPrintable(contents.first()));
                const QString value = pair.captured(2) + pair.captured(3) + pair.captured(4);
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
    ListedImages images({"file-Abc123", "file_00ff"});
    const auto conversation = conversation_of(
        {multimodal("user", {"pointer:file-service://file-Abc123", "What is in this picture?",
                             "pointer:sediment://file_00ff"})});
    const QString expected =
        PAGE_HEAD +
        u"<div class=\"user-message\"><div class=\"message-header\" style=\"background-color: "
        u"#FFF157; border-radius: 4px; padding: 2px 5px;\"><span class=\"sender\">You</span> "
        u"<span class=\"timestamp\">14/11/2023 @ 22:13:20</span></div><div "
        u"class=\"message-content\"><p>What is in this picture?</p>\n</div><div "
        u"class=\"message-images\">"_s +
        image_element(u"images/file-Abc123.png"_s) + image_element(u"images/file_00ff.png"_s) +
        u"</div></div></body>"_s;
    QCOMPARE(renderer.render_conversation(conversation, {}, &images), expected);
    QCOMPARE(images.asked, (std::vector<std::string>{"file-Abc123", "file_00ff"}));

    // The query is highlighted in the text alone, never in the image elements.
    const QString highlighted = renderer.render_conversation(conversation, u"image"_s, &images);
    QCOMPARE(highlighted.count(u"<span class=\"highlight\">"_s), 0);
    QVERIFY(highlighted.contains(image_element(u"images/file-Abc123.png"_s)));
}

void TestConversationRenderer::message_of_images_only_gets_a_block()
{
    const ConversationRenderer renderer(m_converter);
    ListedImages images({"file-Dalle1"});
    auto generated = multimodal("tool", {"pointer:file-service://file-Dalle1"});
    generated.as_object()["author"].as_object()["name"] = "dalle.text2im";
    const auto conversation = conversation_of({message("user", "Draw a lighthouse"), generated});

    const QString page = renderer.render_conversation(conversation, {}, &images);
    QVERIFY(page.endsWith(
        u"<div class=\"assistant-message\"><div class=\"message-header\" style=\"background-color: "
        u"#FFF157; border-radius: 4px; padding: 2px 5px;\"><span class=\"sender\">ChatGPT</span> "
        u"<span class=\"timestamp\">14/11/2023 @ 22:13:20</span></div><div "
        u"class=\"message-content\"></div><div class=\"message-images\">"_s +
        image_element(u"images/file-Dalle1.png"_s) + u"</div></div></body>"_s));
    // Without images the message has nothing to show.
    QCOMPARE(message_contents(renderer.render_conversation(conversation)).size(), 1);
}

void TestConversationRenderer::pointers_that_resolve_to_nothing_add_nothing()
{
    const ConversationRenderer renderer(m_converter);
    ListedImages none({});
    const auto conversation = conversation_of(
        {multimodal("user",
                    {"pointer:file-service://file-Abc123", "Look", "pointer:sediment://file_9",
                     "pointer:file-service://../../etc/passwd", "pointer:https://x/file-1"}),
         multimodal("tool", {"pointer:file-service://file-Dalle1"})});
    QCOMPARE(renderer.render_conversation(conversation, u"look"_s, &none),
             renderer.render_conversation(conversation, u"look"_s));
    // Pointers that name no file ID are never looked up.
    QCOMPARE(none.asked, (std::vector<std::string>{"file-Abc123", "file_9", "file-Dalle1"}));
}

void TestConversationRenderer::image_of_the_real_export_follows_its_text()
{
    VELLUMINE_REQUIRE_REFERENCE(reference_data::path(u"real-exports"));
    const auto conversation =
        real_export("aucontraire__echomine__tests_fixtures_golden_master_002_with_images_raw.json");
    QVERIFY(conversation.is_object());
    const ConversationRenderer renderer(m_converter);
    ListedImages images({"file-6y9faxjcnXrzx8UTUQepS7"});
    const QString page = renderer.render_conversation(conversation, {}, &images);
    const QString text_and_image = u"<p>Interpret this painting</p>\n</div><div "
                                   u"class=\"message-images\">"_s +
                                   image_element(u"images/file-6y9faxjcnXrzx8UTUQepS7.png"_s) +
                                   u"</div></div>"_s;
    QVERIFY2(page.contains(text_and_image), qPrintable(page.left(3000)));
    QCOMPARE(page.count(u"<img "_s), 1);
    // Without its file the page is the one the text alone gives.
    QVERIFY(!renderer.render_conversation(conversation).contains(u"message-images"_s));
}

void TestConversationRenderer::citations_of_the_real_export_become_links()
{
    VELLUMINE_REQUIRE_REFERENCE(reference_data::path(u"real-exports"));
    const auto conversations =
        real_export("z1shivam__chatgpt-export-explorer__public_conversations.json");
    QVERIFY(conversations.is_array());
    const boost::json::value* vacation = nullptr;
    for (const boost::json::value& conversation : conversations.get_array())
        if (ConversationProcessor::generate_title(conversation)
                .startsWith(u"Vacation Planning Ideas"))
            vacation = &conversation;
    QVERIFY(vacation != nullptr);

    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(*vacation);
    for (const QChar c : page)
        QVERIFY2(c.unicode() < 0xE200 || c.unicode() > 0xE206, "a marker reached the page");
    QVERIFY(!page.contains(u"turn0search"_s));
    QVERIFY(!page.contains(u"cite"_s));
    QVERIFY(page.contains(
        u"scenic drives (<a href=\"https://en.wikipedia.org/wiki/Autumn?utm_source=chatgpt.com\">"
        u"Wikipedia</a>, <a href=\"https://www.sunshinetravelers.com/blog/"
        u"top-10-fall-travel-destinations?utm_source=chatgpt.com\">sunshinetravelers.com</a>)."_s));
    // The group whose alt is "()" leaves nothing, not even its space.
    QVERIFY(page.contains(u"mountain hikes amid fall colors.</li>"_s));
    QVERIFY(page.contains(u"<p>Sources: <a href=\"https://en.wikipedia.org/wiki/"
                          u"Autumn?utm_source=chatgpt.com\">Wikipedia</a>, "_s));

    // The inserted text is highlighted like the message's own.
    const QString highlighted = renderer.render_conversation(*vacation, u"wikipedia"_s);
    QVERIFY(highlighted.contains(u"drives (<a href=\"https://en.wikipedia.org/wiki/"
                                 u"Autumn?utm_source=chatgpt.com\"><span "
                                 u"class=\"highlight\">Wikipedia</span></a>"_s));
    // Titles and the search still read the text as exported.
    QVERIFY(ConversationProcessor::get_content_text(*vacation).find(
                "\uE200cite\uE202turn0search3") != std::string::npos);
}

void TestConversationRenderer::inserted_links_follow_the_page_rules()
{
    auto answer = message("assistant", "See \uE200cite\uE202turn0search1\uE201.");
    answer.as_object()["metadata"] = boost::json::parse(
        R"j({"content_references": [{"matched_text": "\ue200cite\ue202turn0search1\ue201",
             "type": "grouped_webpages",
             "alt": "([run](javascript:alert(1)), [site](https://example.org/a))"}]})j");
    const ConversationRenderer renderer(m_converter);
    const QString page = renderer.render_conversation(conversation_of({answer}));
    QCOMPARE(
        message_contents(page),
        QStringList{u"<p>See (<a>run</a>, <a href=\"https://example.org/a\">site</a>).</p>\n"_s});
}

QTEST_GUILESS_MAIN(TestConversationRenderer)
#include "test_conversation_renderer.moc"
