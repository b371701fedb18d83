#include "SearchFixtures.h"

#include <algorithm>
#include <ConversationMatcher.h>
#include <ConversationProcessor.h>
#include <QTest>
#include <random>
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
};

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
