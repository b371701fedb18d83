/*
 * Feeds messages with citations to CitationRewriter and compares the rewritten Markdown exactly. A
 * table row holds a text, its metadata as JSON and the expected text; small helpers splice
 * reference lists into that JSON, and answer() builds the assistant message that goes to rewrite()
 * together with the same text. Rows cover content_references, whose markers use private-use
 * characters, and the older citations list with start_ix and end_ix. A last test checks that
 * rewrite_into() returns false and leaves its output alone when there is nothing to cite.
 */
#include "CitationRewriter.h"
#include "RecordFixtures.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// An answer with `text` and the given JSON as its metadata.
ConversationRecord answer(const QString& text, const QByteArray& metadata)
{
    const QByteArray utf8 = text.toUtf8();
    boost::json::object message{
        {"author", {{"role", "assistant"}}},
        {"content",
         {{"content_type", "text"},
          {"parts", boost::json::array{std::string_view(utf8.constData(), utf8.size())}}}}};
    // Throws on malformed JSON, so a mistyped row cannot pass as a message without metadata.
    message["metadata"] =
        boost::json::parse(std::string_view(metadata.constData(), metadata.size()));
    return record_fixtures::record(message);
}

QString rewritten(const QString& text, const QByteArray& metadata)
{
    const QByteArray utf8 = text.toUtf8();
    // The record is a temporary that lives until the end of this statement, long enough for
    // rewrite(), whose result is a string of its own.
    const std::string out = CitationRewriter::rewrite(
        answer(text, metadata).value(), std::string_view(utf8.constData(), utf8.size()));
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

// A current web-search marker, as the text holds it and as JSON writes it.
const QString CITE = u"\uE200cite\uE202turn0search3\uE201"_s;
// Raw, so the escapes reach the JSON parser, which turns them into the characters CITE holds. The
// quotes belong to the value.
const QByteArray CITE_JSON = R"("\ue200cite\ue202turn0search3\ue201")";
const QByteArray ITEMS =
    R"([{"title": "Autumn", "url": "https://en.wikipedia.org/wiki/Autumn", "attribution": "Wikipedia"},
        {"title": "Leaf [peeping] *tours*", "url": "https://example.com/a b"}])";
// Labels are titles even where an item has an attribution. Markdown characters in a title are
// escaped, and the space in an address becomes %20.
const QString ITEM_LINKS = u"([Autumn](<https://en.wikipedia.org/wiki/Autumn>), "
                           u"[Leaf \\[peeping\\] \\*tours\\*](<https://example.com/a%20b>))"_s;

QByteArray references(const QByteArray& list)
{
    return R"({"content_references": )" + list + "}";
}

// alt and items are pasted in as JSON, so a text needs its own quotes and null means no value.
// Without positions the marker must be found by its text.
QByteArray reference(const QByteArray& type, const QByteArray& alt, const QByteArray& items)
{
    return references("[{\"matched_text\": " + CITE_JSON + ", \"type\": \"" + type +
                      "\", \"alt\": " + alt + ", \"items\": " + items + "}]");
}

} // namespace

// moc reads Q_OBJECT from this .cpp file, which is why the generated code is included at its end.
class TestCitationRewriter final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the _data slot first, then rewrites() once for each row.
    void rewrites_data();
    void rewrites();
    void text_without_citations_is_used_as_it_is();
};

void TestCitationRewriter::rewrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QString>("expected");

    const QString cited = u"Fall colours "_s + CITE + u'.';
    // A filled alt wins over items and is taken as Markdown, unescaped.
    QTest::newRow("alt") << cited
                         << reference("grouped_webpages",
                                      R"j("([Wikipedia](https://en.wikipedia.org/wiki/Autumn))")j",
                                      ITEMS)
                         << u"Fall colours ([Wikipedia](https://en.wikipedia.org/wiki/Autumn))."_s;
    QTest::newRow("items only") << cited << reference("grouped_webpages", "null", ITEMS)
                                << u"Fall colours "_s + ITEM_LINKS + u'.';
    // An empty alt counts like null: the links come from the items.
    QTest::newRow("empty alt, items") << cited << reference("grouped_webpages", R"j("")j", ITEMS)
                                      << u"Fall colours "_s + ITEM_LINKS + u'.';
    // Brackets around nothing add nothing, and the space before the marker goes too.
    QTest::newRow("alt of brackets only, no items")
        << cited << reference("grouped_webpages", R"j("()")j", "[]") << u"Fall colours."_s;
    QTest::newRow("hidden, with items")
        << cited << reference("hidden", R"j("")j", ITEMS) << u"Fall colours."_s;
    QTest::newRow("unknown type, alt")
        << cited << reference("product_carousel", R"j("**Kyoto**")j", "null")
        << u"Fall colours **Kyoto**."_s;
    QTest::newRow("unknown type, items") << cited << reference("product_carousel", "null", ITEMS)
                                         << u"Fall colours "_s + ITEM_LINKS + u'.';
    // Both addresses are refused, and no empty pair of parentheses may remain.
    QTest::newRow("only addresses that cannot be followed")
        << cited
        << reference("grouped_webpages", "null",
                     R"j([{"title": "Run", "url": "javascript:alert(1)"},
                          {"title": "File", "url": "file:///etc/passwd"}])j")
        << u"Fall colours."_s;
    // A space is put in, so that the link list does not stick to the word.
    QTest::newRow("marker right after a word")
        << u"Fall colours"_s + CITE << reference("grouped_webpages", "null", ITEMS)
        << u"Fall colours "_s + ITEM_LINKS;
    // Replacing these matches by their empty alt would run the words together.
    QTest::newRow("white space only: every space stays")
        << u"a b  c\nd"_s
        << references(R"j([{"matched_text": " ", "type": "grouped_webpages", "alt": ""},
                           {"matched_text": "\n", "type": "hidden", "alt": ""}])j")
        << u"a b  c\nd"_s;
    QTest::newRow("marker the text does not contain")
        << u"Plain text."_s
        << references(R"j([{"matched_text": "\ue200cite\ue202turn9news1\ue201", "alt": "(x)"}])j")
        << u"Plain text."_s;
    // The passage equals its alt and must stay as it is, while the marker after it is still
    // replaced.
    QTest::newRow("attribution: the passage itself")
        << u"**Rome** in autumn "_s + CITE
        << references(R"j([{"matched_text": "**Rome** in autumn", "alt": "**Rome** in autumn",
                            "type": "attribution"},
                           {"matched_text": )j" +
                      CITE_JSON +
                      R"j(, "type": "grouped_webpages", "alt": "([A](https://a.example))"}])j")
        << u"**Rome** in autumn ([A](https://a.example))"_s;
    QTest::newRow("entity")
        << u"Visit \uE200entity\uE202[\"city\",\"Kyoto\"]\uE201 in November."_s
        << references(R"j([{"matched_text": "\ue200entity\ue202[\"city\",\"Kyoto\"]\ue201",
                            "alt": "Kyoto", "type": "entity"}])j")
        << u"Visit Kyoto in November."_s;
    // "One " is 4 code points, the marker 19, ". Two " 6: the positions tell
    // the two equal markers apart, whatever the order of the references.
    QTest::newRow("repeated marker, told apart by positions")
        << u"One "_s + CITE + u". Two "_s + CITE + u'.'
        << references("[{\"matched_text\": " + CITE_JSON +
                      R"j(, "start_idx": 29, "end_idx": 48, "alt": "([B](https://b.example))"},
                           {"matched_text": )j" +
                      CITE_JSON +
                      R"j(, "start_idx": 4, "end_idx": 23, "alt": "([A](https://a.example))"}])j")
        << u"One ([A](https://a.example)). Two ([B](https://b.example))."_s;
    // The text has 24 code points, so 100 to 119 lies outside it.
    QTest::newRow("positions that do not fit: found in the text")
        << u"One "_s + CITE + u'.'
        << references("[{\"matched_text\": " + CITE_JSON +
                      R"j(, "start_idx": 100, "end_idx": 119,
                            "alt": "([A](https://a.example))"}])j")
        << u"One ([A](https://a.example))."_s;
    // Four sources give two links: the second repeats an address and the fourth is a script. A
    // label is the attribution, or the title without one.
    QTest::newRow("sources footnote")
        << u"Answer."_s
        << references(R"j([{"matched_text": " ", "type": "sources_footnote", "alt": "",
            "sources": [{"title": "Autumn", "url": "https://en.wikipedia.org/wiki/Autumn",
                         "attribution": "Wikipedia"},
                        {"title": "Again", "url": "https://en.wikipedia.org/wiki/Autumn"},
                        {"title": "Leaves", "url": "https://example.org/leaves"},
                        {"title": "Script", "url": "javascript:alert(1)"}]}])j")
        << u"Answer.\n\nSources: [Wikipedia](<https://en.wikipedia.org/wiki/Autumn>), "
           u"[Leaves](<https://example.org/leaves>)"_s;
    QTest::newRow("block marks dropped, their text kept")
        << u"\uE203Quoted passage\uE204 and more."_s << QByteArray("{}")
        << u"Quoted passage and more."_s;
    // The whole marker goes, contents and preceding space included.
    QTest::newRow("marker no reference explains")
        << cited << QByteArray("{}") << u"Fall colours."_s;
    QTest::newRow("lone marker characters")
        << u"a\uE202b\uE206c\uE200"_s << QByteArray("{}") << u"abc"_s;
    // Without an end mark on its line only the mark itself goes; the words after it stay.
    QTest::newRow("unclosed marker across lines")
        << u"a \uE200cite\nnext line"_s << QByteArray("{}") << u"a cite\nnext line"_s;

    // "Leaves turn red" is 15 code points, the marker 10.
    const QString old = u"Leaves turn red\u30103\u2020source\u3011."_s;
    const QByteArray old_metadata = R"j({"citations": [{"start_ix": 15, "end_ix": 25,
        "citation_format_type": "tether_og",
        "metadata": {"type": "webpage", "title": "Autumn colours",
                     "url": "https://en.wikipedia.org/wiki/Autumn"}}]})j";
    const QString old_link =
        u"Leaves turn red ([Autumn colours](<https://en.wikipedia.org/wiki/Autumn>))."_s;
    QTest::newRow("old citation") << old << old_metadata << old_link;
    // The positions are two too high, as the marker stands at 15 to 25, yet it is still found.
    QTest::newRow("old citation, text trimmed in front")
        << old << QByteArray(R"j({"citations": [{"start_ix": 17, "end_ix": 27,
               "metadata": {"title": "Autumn colours",
                            "url": "https://en.wikipedia.org/wiki/Autumn"}}]})j")
        << old_link;
    // With no address the title stands as plain text, its dot escaped for Markdown.
    QTest::newRow("old citation without address")
        << old << QByteArray(R"j({"citations": [{"start_ix": 15, "end_ix": 25,
                          "metadata": {"type": "file", "title": "report.pdf"}}]})j")
        << u"Leaves turn red (report\\.pdf)."_s;
    // Such brackets may be ordinary text, so an unexplained one stays, unlike a private-use
    // marker. The escape takes four digits: the 7 is text.
    QTest::newRow("old marker no citation explains")
        << old + u" Also\u30107\u2020source\u3011"_s << old_metadata
        << old_link + u" Also\u30107\u2020source\u3011"_s;
}

void TestCitationRewriter::rewrites()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, metadata);
    QFETCH(QString, expected);
    QCOMPARE(rewritten(text, metadata), expected);
}

void TestCitationRewriter::text_without_citations_is_used_as_it_is()
{
    const QByteArray text = "Plain **Markdown** with 【brackets】 of its own.";
    // A value rewrite_into() would have to overwrite shows that it writes nothing when it returns
    // false.
    std::string out = "untouched";
    for (const QByteArray& metadata :
         {QByteArray("{}"), QByteArray(R"({"citations": [], "content_references": []})")}) {
        QVERIFY(!CitationRewriter::rewrite_into(answer(QString::fromUtf8(text), metadata).value(),
                                                std::string_view(text.constData(), text.size()),
                                                out));
        QCOMPARE(out, std::string("untouched"));
    }
}

QTEST_APPLESS_MAIN(TestCitationRewriter)
#include "test_citation_rewriter.moc"
