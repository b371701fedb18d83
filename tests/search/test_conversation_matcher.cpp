#include "SearchFixtures.h"

#include <ConversationMatcher.h>
#include <ConversationProcessor.h>
#include <QTest>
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
    void hits_keep_list_order_across_threads();
    void labels();
};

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
