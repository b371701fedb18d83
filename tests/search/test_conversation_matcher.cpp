#include "SearchFixtures.h"

#include <algorithm>
#include <ConversationMatcher.h>
#include <ConversationProcessor.h>
#include <ExportGenerator.h>
#include <ExportReader.h>
#include <MessageExtractor.h>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <random>
#include <ReferenceData.h>
#include <TextRules.h>
#include <time.h>

using namespace Qt::StringLiterals;
using search_fixtures::Conversation;

namespace {

struct ExpectedHit
{
    std::size_t index;
    bool title_hit;
    bool content_hit;

    friend bool operator==(const ExpectedHit&, const ExpectedHit&) = default;
};

// Stands for a lone surrogate escape in a message of the fixture's JSON.
constexpr std::string_view LONE_SURROGATE = "<lone surrogate>";

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A record's two texts, lower-cased whole, as the search compared them
// before it matched in place.
struct LoweredTexts
{
    std::string title;
    std::string content;
};

std::vector<LoweredTexts> lowered_texts(const ConversationList& records)
{
    std::vector<LoweredTexts> texts;
    for (const ConversationRecord& record : records)
        texts.push_back(
            {TextRules::lower_cased(utf8(ConversationProcessor::generate_title(record.value()))),
             TextRules::lower_cased(ConversationProcessor::get_content_text(record.value()))});
    return texts;
}

// The hits of a plain substring test on the lower-cased texts.
std::vector<ExpectedHit> hits_in_lowered_texts(const std::vector<LoweredTexts>& texts,
                                               const QString& query)
{
    const std::string lowered = TextRules::lower_cased(utf8(query));
    std::vector<ExpectedHit> hits;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const bool title_hit = texts[i].title.find(lowered) != std::string::npos;
        const bool content_hit = texts[i].content.find(lowered) != std::string::npos;
        if (title_hit || content_hit)
            hits.push_back({i, title_hit, content_hit});
    }
    return hits;
}

std::size_t code_point_start(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return std::min(at, text.size());
}

// Queries as a user might type them, cut from the records' own content
// texts: a few characters around characters outside ASCII and around the
// spaces that join two messages, as they stand (often capitals) and
// trimmed, as the search field gives them. Most hit; cut from their context,
// some lower-case otherwise (a final sigma) and miss.
QStringList queries_from(const ConversationList& records, std::mt19937& random)
{
    QStringList queries;
    const auto around = [&](std::string_view content, std::size_t at) {
        const std::size_t from =
            code_point_start(content, at - std::min(at, std::size_t{random() % 10}));
        const std::size_t to = code_point_start(content, at + 1 + random() % 12);
        const QString query = TextRules::trimmed(
            QString::fromStdString(std::string(content.substr(from, std::max(from, to) - from))));
        if (!query.isEmpty())
            queries << query;
    };
    for (const ConversationRecord& record : records) {
        const std::string content = ConversationProcessor::get_content_text(record.value());
        int outside_ascii = 0;
        for (std::size_t at = 0; at < content.size() && outside_ascii < 3; ++at) {
            if (static_cast<unsigned char>(content[at]) >= 0xC0 && random() % 4 == 0) {
                around(content, at);
                ++outside_ascii;
            }
        }
        std::size_t join = 0;
        int joins = 0;
        for (const RecordView message : ConversationProcessor::get_messages(record.value())) {
            const std::size_t size = MessageExtractor::extract_text(message).size();
            if (size == 0)
                continue;
            if (join > 0 && joins < 2 && random() % 3 == 0) {
                around(content, join - 1);
                ++joins;
            }
            join += size + 1;
        }
    }
    return queries;
}

} // namespace

class TestConversationMatcher final : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

private slots:
    void content_test_equals_search_in_joined_text_data();
    void content_test_equals_search_in_joined_text();
    void queries_outside_ascii_across_joins_data();
    void queries_outside_ascii_across_joins();
    void hits_equal_search_in_lowered_texts_of_exports_data();
    void hits_equal_search_in_lowered_texts_of_exports();
    void only_two_characters_lower_case_to_ascii();
    void hits_keep_list_order_across_threads();
    void labels();
};

void TestConversationMatcher::content_test_equals_search_in_joined_text_data()
{
    QTest::addColumn<std::vector<std::string>>("pieces");
    QTest::addColumn<std::vector<std::string>>("query_pieces");
    // At most this many pieces per message, and per query.
    QTest::addColumn<int>("message_pieces");
    QTest::addColumn<int>("query_length");

    QTest::newRow("final sigma at joins")
        << std::vector<std::string>{"a", "b", "A", " ", "\u03a3", "\u03c3", "\u03c2", "'"}
        << std::vector<std::string>{"a", "b", " ", "\u03c3", "\u03c2", "'"} << 4 << 7;
    // ASCII queries take a shortcut that lower-cases A to Z only, except in
    // messages that hold the Kelvin sign or the capital I with dot.
    QTest::newRow("ASCII queries among other letters")
        << std::vector<std::string>{"k",      "K",      "i",      "I",      " ",      "\u212a",
                                    "\u0130", "\u0307", "\u00c9", "\u00e9", "\u6771", "\U0001f642"}
        << std::vector<std::string>{"k", "i", " ", "ki", "\u0307"} << 4 << 7;
    // Long messages go through the finder sixteen bytes at a time: hits at
    // every place of a block and across its edges, and (rarer, since one
    // sends the whole message down the full path) the two exceptions.
    // '@' and '[' stand on either side of A-Z.
    const std::vector<std::string> long_pieces{"a", "b", "B", " ",      "ab",     "Z",
                                               "z", "@", "[", "\u00e9", "\u2014", "\u00c4"};
    QTest::newRow("ASCII queries in long messages")
        << long_pieces << std::vector<std::string>{"a", "b", "ab", "ba", " ", "z", "@", "["} << 90
        << 12;
    std::vector<std::string> with_exceptions;
    for (int i = 0; i < 20; ++i)
        with_exceptions.insert(with_exceptions.end(), long_pieces.begin(), long_pieces.end());
    with_exceptions.insert(with_exceptions.end(), {"\u0130", "\u212a", "\u0307", "k", "I"});
    QTest::newRow("ASCII queries in long messages with the exceptions")
        << with_exceptions << std::vector<std::string>{"a", "b", "ab", "k", "i", " "} << 90 << 12;
    // Queries outside ASCII are compared in place, lower-casing character
    // by character; the kept bytes at joins are lower-cased too, and the
    // message's own ends decide the final sigma, never its neighbours.
    QTest::newRow("queries outside ASCII at joins")
        << std::vector<std::string>{"a",      "A",      " ",      "\u00e4",     "\u00c4",
                                    "\u03a3", "\u03c3", "\u03c2", "\u0130",     "\u0307",
                                    "i",      "\u212a", "k",      "\U0001f642", "\ufffd"}
        << std::vector<std::string>{"a",       " ",      "\u00e4",  "\u03c3",     "\u03c2",
                                    "i\u0307", "\u0307", "k\u00e4", "\U0001f642", "\ufffd"}
        << 3 << 4;
    const std::vector<std::string> long_unicode_pieces{
        "a",      "B",      " ",      "\u00e9", "\u00c9",     "\u00df", "\u1e9e", "\u03a3",
        "\u0391", "\u2126", "\u212b", "\u6771", "\U0001f642", "\u0130", "\u212a"};
    QTest::newRow("queries outside ASCII in long messages")
        << long_unicode_pieces
        << std::vector<std::string>{"a",      "b",          " ",       "\u00e9", "\u00df",
                                    "\u03c3", "\u03c2",     "\u03b1",  "\u03c9", "\u00e5",
                                    "\u6771", "\U0001f642", "i\u0307", "k"}
        << 90 << 6;
}

// The content test searches message by message; it must agree with a plain
// search in the lower-cased joined text, also for hits that cross several
// joins (short and empty messages), and around a final sigma at a join.
void TestConversationMatcher::content_test_equals_search_in_joined_text()
{
    QFETCH(std::vector<std::string>, pieces);
    QFETCH(std::vector<std::string>, query_pieces);
    QFETCH(int, message_pieces);
    QFETCH(int, query_length);
    std::mt19937 random(20240203);
    const auto text_of = [&random](const std::vector<std::string>& from, int max_length) {
        std::string text;
        const int length = std::uniform_int_distribution<int>(0, max_length)(random);
        for (int i = 0; i < length; ++i)
            text += from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
        return text;
    };

    std::vector<Conversation> conversations;
    for (int i = 0; i < 400; ++i) {
        Conversation conversation{"Record", nullptr, {}};
        const int messages = std::uniform_int_distribution<int>(0, 6)(random);
        for (int m = 0; m < messages; ++m)
            conversation.messages.push_back(text_of(pieces, message_pieces));
        conversations.push_back(std::move(conversation));
    }
    const ConversationList records = search_fixtures::conversation_list(conversations);

    int hits = 0;
    for (const ConversationRecord& record : records) {
        const std::string joined =
            TextRules::lower_cased(ConversationProcessor::get_content_text(record.value()));
        for (int q = 0; q < 20; ++q) {
            const std::string query = text_of(query_pieces, query_length);
            const bool expected = joined.find(query) != std::string::npos;
            hits += expected;
            if (ConversationMatcher::occurs_in_content(record.value(), query) != expected)
                QFAIL(qPrintable(u"query \"%1\" in \"%2\""_s.arg(QString::fromStdString(query),
                                                                 QString::fromStdString(joined))));
        }
    }
    // Both outcomes must be well represented for the comparison to mean much.
    QVERIFY(hits > 1000);
    QVERIFY(hits < 7000);
}

void TestConversationMatcher::queries_outside_ascii_across_joins_data()
{
    QTest::addColumn<std::vector<std::string>>("messages");
    QTest::addColumn<std::string>("lowered_query");
    QTest::addColumn<bool>("found");

    using Texts = std::vector<std::string>;
    // A message's end is a word's end: its Σ is final, whatever follows.
    QTest::newRow("final sigma at a message's end")
        << Texts{"\u0397 \u039f\u0394\u039f\u03a3", "\u039a\u0391\u0399"}
        << std::string("\u03bf\u03b4\u03bf\u03c2 \u03ba\u03b1\u03b9") << true;
    QTest::newRow("no small sigma at a message's end")
        << Texts{"\u0397 \u039f\u0394\u039f\u03a3", "\u039a\u0391\u0399"}
        << std::string("\u03bf\u03c3 \u03ba") << false;
    QTest::newRow("small sigma at a message's start")
        << Texts{"\u0391", "\u03a3\u0391"} << std::string("\u03b1 \u03c3\u03b1") << true;
    QTest::newRow("capital I with dot before a join")
        << Texts{"\u0130", "X"} << std::string("i\u0307 x") << true;
    QTest::newRow("a query that ends on the i of capital I with dot")
        << Texts{"\u00c4", "\u0130"} << std::string("\u00e4 i") << true;
    QTest::newRow("Kelvin sign before a join")
        << Texts{"5 \u212a", "\u00c4rger"} << std::string("k \u00e4rger") << true;
    QTest::newRow("sharp s across a join")
        << Texts{"Stra\u00dfe", "\u00c4RGER"} << std::string("stra\u00dfe \u00e4rger") << true;
    QTest::newRow("sharp s is not ss across a join")
        << Texts{"Stra\u00dfe", "\u00c4RGER"} << std::string("strasse \u00e4rger") << false;
    QTest::newRow("over short messages")
        << Texts{"\u00c4", "b", "\u00d6"} << std::string("\u00e4 b \u00f6") << true;
    QTest::newRow("an empty message makes no join")
        << Texts{"\u00c4", "", "\u00d6"} << std::string("\u00e4 \u00f6") << true;
    QTest::newRow("an empty message makes no second space")
        << Texts{"\u00c4", "", "\u00d6"} << std::string("\u00e4  \u00f6") << false;
    QTest::newRow("emoji on both sides") << Texts{"\U0001F642", "\U0001F680 \u00c4"}
                                         << std::string("\U0001f642 \U0001f680 \u00e4") << true;
    QTest::newRow("combining mark at a message's start")
        << Texts{"\u00c4", "\u0301X"} << std::string("\u00e4 \u0301x") << true;
    // The loader reads a lone surrogate escape as U+FFFD.
    QTest::newRow("repaired surrogate before a join")
        << Texts{"Text " + std::string(LONE_SURROGATE), "\u00c4"} << std::string("\ufffd \u00e4")
        << true;
}

// Hits across joins for queries outside ASCII, with the texts read by the
// loader (so a lone surrogate escape is repaired as in a real export).
void TestConversationMatcher::queries_outside_ascii_across_joins()
{
    QFETCH(std::vector<std::string>, messages);
    QFETCH(std::string, lowered_query);
    QFETCH(bool, found);
    std::string json =
        boost::json::serialize(search_fixtures::conversation_record({"Joins", nullptr, messages}));
    for (std::size_t at = json.find(LONE_SURROGATE); at != std::string::npos;
         at = json.find(LONE_SURROGATE))
        json.replace(at, LONE_SURROGATE.size(), "\\ud83d");
    const ExportReadResult result = ExportReader::read_json_bytes("[" + json + "]");
    QVERIFY(result.ok());
    QCOMPARE(result.conversations.size(), std::size_t{1});
    const RecordView record = result.conversations.front().value();
    QCOMPARE(TextRules::lower_cased(ConversationProcessor::get_content_text(record))
                     .find(lowered_query) != std::string::npos,
             found);
    QCOMPARE(ConversationMatcher::occurs_in_content(record, lowered_query), found);
}

void TestConversationMatcher::hits_equal_search_in_lowered_texts_of_exports_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("generator_options");
    QTest::newRow("generated export") << QString() << u"--conversations 120 --seed 23"_s;
    QTest::newRow("generated export with citations")
        << QString() << u"--conversations 60 --seed 5 --citations"_s;
    QTest::newRow("real exports") << reference_data::path(u"real-exports") << QString();
}

// The whole search over the generator's exports and the real files: the
// same hits, kinds and order as substring tests on the lower-cased title
// and content text, for fixed words and for queries cut from the texts.
void TestConversationMatcher::hits_equal_search_in_lowered_texts_of_exports()
{
    QFETCH(QString, path);
    QFETCH(QString, generator_options);
    QTemporaryDir folder;
    QStringList files;
    if (!generator_options.isEmpty()) {
        const QString out = folder.filePath(u"export.json"_s);
        QVERIFY(ExportGenerator::write(out, generator_options.split(u' ')));
        files << out;
    } else {
        VELLUMINE_REQUIRE_REFERENCE(path);
        QDirIterator real(path, {u"*.json"_s});
        while (real.hasNext())
            files << real.next();
        QVERIFY(!files.isEmpty());
    }
    std::mt19937 random(11);
    int compared = 0;
    int outside_ascii_queries = 0;
    int queries_with_hits = 0;
    for (const QString& file : files) {
        const ExportReadResult result = ExportReader::read_file(file);
        if (!result.ok())
            continue; // a file that the viewer does not load is never searched
        const ConversationList& records = result.conversations;
        const std::vector<LoweredTexts> texts = lowered_texts(records);
        QStringList queries{u"\u00c4rger"_s,
                            u"STRASSE"_s,
                            u"stra\u00dfe"_s,
                            u"\u039f\u0394\u039f\u03a3"_s,
                            u"\u03bf\u03b4\u03bf\u03c3"_s,
                            u"\u03c2"_s,
                            u"\u03c3"_s,
                            u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"_s,
                            u"\u041c\u041e\u0421\u041a\u0412\u0410"_s,
                            u"\u6771\u4eac"_s,
                            u"\U0001F642"_s,
                            u"caf\u00e9 r\u00e9sum\u00e9"_s,
                            u"na\u00efve"_s,
                            u"zzqqxx\u00e4"_s,
                            u"the"_s,
                            u"\u3010"_s,
                            u"\ufffd"_s};
        queries += queries_from(records, random);
        for (const QString& query : std::as_const(queries)) {
            std::vector<ExpectedHit> hits;
            for (const ConversationHit& hit : ConversationMatcher::find_hits(records, query))
                hits.push_back({hit.index, hit.title_hit, hit.content_hit});
            const std::vector<ExpectedHit> expected = hits_in_lowered_texts(texts, query);
            if (hits != expected)
                QFAIL(qPrintable(u"query \"%1\" in %2"_s.arg(query, QFileInfo(file).fileName())));
            ++compared;
            const bool outside_ascii = std::any_of(query.begin(), query.end(),
                                                   [](QChar c) { return c.unicode() >= 0x80; });
            outside_ascii_queries += outside_ascii;
            queries_with_hits += outside_ascii && !hits.empty();
        }
    }
    QVERIFY(compared > 50);
    // The generator writes Greek, Cyrillic, accented Latin, CJK and emoji
    // into many messages.
    if (!generator_options.isEmpty()) {
        QVERIFY(outside_ascii_queries > 100);
        QVERIFY(queries_with_hits > 100);
    }
}

// The shortcut for ASCII queries rests on this: no other character's lower
// case holds an ASCII byte.
void TestConversationMatcher::only_two_characters_lower_case_to_ascii()
{
    std::vector<char32_t> found;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string utf8 = QString::fromUcs4(&c, 1).toStdString();
        const std::string lowered = TextRules::lower_cased(utf8);
        if (std::any_of(lowered.begin(), lowered.end(),
                        [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
            found.push_back(c);
    }
    QCOMPARE(found, (std::vector<char32_t>{0x0130, 0x212A}));
}

// The records are tested on several threads; the hits must still come back
// in list order, each with its own record's title and kinds.
void TestConversationMatcher::hits_keep_list_order_across_threads()
{
    std::vector<Conversation> conversations;
    std::vector<ExpectedHit> expected;
    for (std::size_t i = 0; i < 600; ++i) {
        const bool title_hit = i % 11 == 5;
        const bool content_hit = i % 7 == 3;
        const std::string number = std::to_string(i);
        Conversation conversation{boost::json::string((title_hit ? "Needle " : "Record ") + number),
                                  1700000000 + static_cast<std::int64_t>(i),
                                  {}};
        // Uneven sizes, so the threads finish their records out of order.
        for (std::size_t m = 0; m < 1 + (i * 37) % 50; ++m)
            conversation.messages.push_back("message " + std::to_string(m) + " of " + number);
        if (content_hit)
            conversation.messages.push_back("a NEEDLE in record " + number);
        conversations.push_back(std::move(conversation));
        if (title_hit || content_hit)
            expected.push_back({i, title_hit, content_hit});
    }
    const ConversationList records = search_fixtures::conversation_list(conversations);

    const std::vector<ConversationHit> hits = ConversationMatcher::find_hits(records, u"needle"_s);

    QCOMPARE(hits.size(), expected.size());
    for (std::size_t k = 0; k < hits.size(); ++k) {
        QCOMPARE(hits[k].index, expected[k].index);
        QCOMPARE(hits[k].title_hit, expected[k].title_hit);
        QCOMPARE(hits[k].content_hit, expected[k].content_hit);
        QCOMPARE(hits[k].title,
                 ConversationProcessor::generate_title(records[hits[k].index].value()));
    }
}

void TestConversationMatcher::labels()
{
    QCOMPARE(label(SearchMatchType::TITLE_ONLY), "[Title]"_L1);
    QCOMPARE(label(SearchMatchType::CONTENT_ONLY), "[Content]"_L1);
    QCOMPARE(label(SearchMatchType::BOTH), "[Title + Content]"_L1);
    QCOMPARE(match_type_of(true, true), SearchMatchType::BOTH);
    QCOMPARE(match_type_of(true, false), SearchMatchType::TITLE_ONLY);
    QCOMPARE(match_type_of(false, true), SearchMatchType::CONTENT_ONLY);
}

QTEST_GUILESS_MAIN(TestConversationMatcher)
#include "test_conversation_matcher.moc"
