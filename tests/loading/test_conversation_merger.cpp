/*
 * Checks how conversations from several sources become one list, newest first, with one copy of
 * each conversation. The tables hold JSON texts; sources_of() parses and selects them source by
 * source, ConversationMerger::merge() joins the selections, and the tests compare the titles that
 * are left, in order. One table covers which copy wins and where it is placed, the other covers
 * sort keys that cannot be compared and the error they raise. The parsed documents have to live
 * until the merge has returned, since records without text point into them.
 */
#include "ConversationMerger.h"
#include "ExportFixtures.h"
#include "ExportLoadError.h"
#include "ExportReader.h"

#include <QTest>

namespace {

// A conversation with text, the given "create_time" and further members
// (its "id", "update_time" and so on).
QByteArray copy(const QByteArray& title, const QByteArray& create_time, const QByteArray& extra)
{
    // create_time and extra are pasted in as JSON: "1" gives a number, R"("2024")" a text, and an
    // empty extra adds no member.
    return fixtures::conversation(title, create_time, "Hello", extra);
}

// The same without text.
QByteArray textless(const QByteArray& title, const QByteArray& create_time, const QByteArray& extra)
{
    return fixtures::conversation(title, create_time, "", extra);
}

// Sources selected for a merge, with the documents that their records
// without text point into.
struct ParsedSources
{
    std::vector<RecordDocumentPtr> documents;
    std::vector<ConversationMerger::Source> sources;
};

// Each inner list becomes one array and so one source. The names count from 1, which the expected
// error messages rely on; no file is written.
ParsedSources sources_of(const QList<QList<QByteArray>>& sources)
{
    ParsedSources made;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const QByteArray json = fixtures::array(sources[i]);
        // json ends with this pass of the loop while the document lives on, so the document must
        // not need these bytes after the parse.
        made.documents.push_back(ExportReader::parse_json_bytes(
            std::string_view(json.constData(), static_cast<std::size_t>(json.size()))));
        // REPORT passes on the records without text as well. Without them the merge could not let
        // a newer copy without text take a conversation out.
        made.sources.push_back(
            {QStringLiteral("source%1.json").arg(i + 1),
             ConversationSelector::select(made.documents.back(), {}, TextlessRecords::REPORT)});
    }
    return made;
}

QList<QByteArray> titles_of(const ConversationList& conversations)
{
    QList<QByteArray> titles;
    for (const ConversationRecord& record : conversations) {
        const std::string_view title = record->find("title").as_string();
        titles.append(QByteArray(title.data(), static_cast<qsizetype>(title.size())));
    }
    return titles;
}

} // namespace

// Qt Test calls a slot with the suffix _data first to fill the table, then the slot of the same
// name once for each row. records_name_their_source() has no table and runs once.
class TestConversationMerger final : public QObject
{
    Q_OBJECT

private slots:
    void merge_keeps_each_conversation_once_data();
    void merge_keeps_each_conversation_once();
    void records_name_their_source();
    void keys_across_sources_data();
    void keys_across_sources();
};

// Each row gives one inner list per source and one JSON text per record. The copies of a
// conversation differ in title, so the expected titles show which copy was kept and not only how
// many.
void TestConversationMerger::merge_keeps_each_conversation_once_data()
{
    QTest::addColumn<QList<QList<QByteArray>>>("sources");
    QTest::addColumn<QList<QByteArray>>("titles");

    const QByteArray x = R"("id":"x")";
    auto with_x = [&](const QByteArray& update) { return x + R"(,"update_time":)" + update; };

    // This row and the next give the same two copies in both orders, so the result must come from
    // the update time and not from the place.
    QTest::newRow("a later update wins, the older source first")
        << QList<QList<QByteArray>>{{copy("old", "1", with_x("1"))},
                                    {copy("new", "1", with_x("2"))}}
        << QList<QByteArray>{"new"};
    QTest::newRow("a later update wins, the newer source first")
        << QList<QList<QByteArray>>{{copy("new", "1", with_x("2"))},
                                    {copy("old", "1", with_x("1"))}}
        << QList<QByteArray>{"new"};
    QTest::newRow("equal update times go to the later source")
        << QList<QList<QByteArray>>{{copy("first", "1", with_x("5"))},
                                    {copy("second", "1", with_x("5"))}}
        << QList<QByteArray>{"second"};
    QTest::newRow("5 and 5.0 are equal times")
        << QList<QList<QByteArray>>{{copy("first", "1", with_x("5"))},
                                    {copy("second", "1", with_x("5.0"))}}
        << QList<QByteArray>{"second"};
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would round to
    // 9007199254740992, the times would tie and the later source would win. The larger number
    // stands in the first source so that such rounding shows.
    QTest::newRow("times compared by exact value beyond 2^53")
        << QList<QList<QByteArray>>{{copy("later", "1", with_x("9007199254740993"))},
                                    {copy("earlier", "1", with_x("9007199254740992.0"))}}
        << QList<QByteArray>{"later"};
    QTest::newRow("no update time on either goes to the later source")
        << QList<QList<QByteArray>>{{copy("first", "1", x)}, {copy("second", "1", x)}}
        << QList<QByteArray>{"second"};
    QTest::newRow("a known time wins over none")
        << QList<QList<QByteArray>>{{copy("timed", "1", with_x("1"))}, {copy("untimed", "1", x)}}
        << QList<QByteArray>{"timed"};
    // Null stands on both sides of the known time: the timed copy must replace the one before it
    // and withstand the one after it.
    QTest::newRow("a known time wins over null")
        << QList<QList<QByteArray>>{{copy("null", "1", with_x("null"))},
                                    {copy("timed", "1", with_x("1"))},
                                    {copy("null again", "1", with_x("null"))}}
        << QList<QByteArray>{"timed"};
    QTest::newRow("a text is no time")
        << QList<QList<QByteArray>>{{copy("timed", "1", with_x("1"))},
                                    {copy("text", "1", with_x(R"("2030-01-01")"))}}
        << QList<QByteArray>{"timed"};
    // The newest copy is in the middle, so neither the first nor the last source wins by its
    // place. The third copy has to be compared with the winner so far, at 3, and not with the 1 it
    // replaced.
    QTest::newRow("no key kept twice across three sources")
        << QList<QList<QByteArray>>{{copy("one", "1", with_x("1"))},
                                    {copy("three", "1", with_x("3"))},
                                    {copy("two", "1", with_x("2"))}}
        << QList<QByteArray>{"three"};
    // Both copies of "x" have the update time 1, so the place in the file decides. "other" has its
    // own key and the same create_time, and follows because its source does.
    QTest::newRow("two copies in one source: the later place on a tie")
        << QList<QList<QByteArray>>{{copy("first", "1", with_x("1")),
                                     copy("second", "1", with_x("1"))},
                                    {copy("other", "1", R"("id":"y")")}}
        << QList<QByteArray>{"second", "other"};
    QTest::newRow("without a key kept from every source")
        << QList<QList<QByteArray>>{{copy("same", "1", {})}, {copy("same", "1", {})}}
        << QList<QByteArray>{"same", "same"};
    QTest::newRow("conversation_id when id is absent")
        << QList<QList<QByteArray>>{{copy("old", "1", R"("conversation_id":"c","update_time":1)")},
                                    {copy("new", "1", R"("conversation_id":"c","update_time":2)")}}
        << QList<QByteArray>{"new"};
    QTest::newRow("an id matches a conversation_id of the same text")
        << QList<QList<QByteArray>>{{copy("old", "1", with_x("1"))},
                                    {copy("new", "1", R"("conversation_id":"x","update_time":2)")}}
        << QList<QByteArray>{"new"};
    // Both hold the conversation_id "c" but differ in id. If conversation_id were looked at first,
    // they would count as copies, tie without an update time and leave only "q".
    QTest::newRow("id comes before conversation_id")
        << QList<QList<QByteArray>>{{copy("p", "2", R"("id":"p","conversation_id":"c")")},
                                    {copy("q", "1", R"("id":"q","conversation_id":"c")")}}
        << QList<QByteArray>{"p", "q"};
    QTest::newRow("an empty id is no key")
        << QList<QList<QByteArray>>{{copy("a", "2", R"("id":"")")}, {copy("b", "1", R"("id":"")")}}
        << QList<QByteArray>{"a", "b"};
    // "a" falls back to "c" and so meets "b". With no update time on either the later source wins,
    // although its create_time is smaller: create_time has no say in which copy is kept.
    QTest::newRow("an empty id falls back to conversation_id")
        << QList<QList<QByteArray>>{{copy("a", "2", R"("id":"","conversation_id":"c")")},
                                    {copy("b", "1", R"("conversation_id":"c")")}}
        << QList<QByteArray>{"b"};
    QTest::newRow("a numeric id is no key")
        << QList<QList<QByteArray>>{{copy("a", "2", R"("id":7)")}, {copy("b", "1", R"("id":7)")}}
        << QList<QByteArray>{"a", "b"};
    // The conversation has the sort key 1 as "old" and 3 as "new". With 3 it comes before "middle"
    // at 2; in the loser's place it would come after it.
    QTest::newRow("the winner's own sort key places it")
        << QList<QList<QByteArray>>{{copy("old", "1", with_x("1")), copy("middle", "2", {})},
                                    {copy("new", "3", with_x("2"))}}
        << QList<QByteArray>{"new", "middle"};
    // The two records with 7 come first, then the three with 5. Among equal keys source 1 goes
    // before source 2, and its own two stay in file order, so the sort must not shuffle ties.
    QTest::newRow("newest first; equal keys in source order, then file order")
        << QList<QList<QByteArray>>{{copy("s1 five", "5", {}), copy("s1 seven", "7", {}),
                                     copy("s1 five again", "5", {})},
                                    {copy("s2 five", "5", {}), copy("s2 seven", "7", {})}}
        << QList<QByteArray>{"s1 seven", "s2 seven", "s1 five", "s1 five again", "s2 five"};
    // A copy without text competes like the others and is left out only after it has won, so "old"
    // does not come back in its stead.
    QTest::newRow("a newer copy without text takes the conversation out")
        << QList<QList<QByteArray>>{{copy("old", "1", with_x("1")), copy("other", "2", {})},
                                    {textless("new", "1", with_x("2"))}}
        << QList<QByteArray>{"other"};
    QTest::newRow("a newer copy without text in the earlier source")
        << QList<QList<QByteArray>>{{textless("new", "1", with_x("2"))},
                                    {copy("old", "1", with_x("1"))}}
        << QList<QByteArray>{};
    QTest::newRow("a copy without text wins a tie from the later source")
        << QList<QList<QByteArray>>{{copy("first", "1", with_x("5"))},
                                    {textless("second", "1", with_x("5"))}}
        << QList<QByteArray>{};
    QTest::newRow("a newer copy without text later in the same source")
        << QList<QList<QByteArray>>{{copy("old", "1", with_x("1")),
                                     textless("new", "1", with_x("2"))},
                                    {copy("other", "1", R"("id":"y")")}}
        << QList<QByteArray>{"other"};
    QTest::newRow("an older copy without text hides nothing, the older source first")
        << QList<QList<QByteArray>>{{textless("old", "1", with_x("1"))},
                                    {copy("new", "1", with_x("2"))}}
        << QList<QByteArray>{"new"};
    QTest::newRow("an older copy without text hides nothing, the newer source first")
        << QList<QList<QByteArray>>{{copy("new", "1", with_x("2"))},
                                    {textless("old", "1", with_x("1"))}}
        << QList<QByteArray>{"new"};
    // Update time 2 beats 1 but loses to 3. A copy without text must not close the key early, or
    // "three" would be lost.
    QTest::newRow("the newest of three decides, whatever lies between")
        << QList<QList<QByteArray>>{{copy("one", "1", with_x("1"))},
                                    {textless("two", "1", with_x("2"))},
                                    {copy("three", "1", with_x("3"))}}
        << QList<QByteArray>{"three"};
    // Without a key there is nothing to match, so the record with text stays, and the one without
    // text gives no entry of its own.
    QTest::newRow("a copy without text and without a key hides nothing")
        << QList<QList<QByteArray>>{{copy("same", "1", {})}, {textless("same", "1", {})}}
        << QList<QByteArray>{"same"};
    QTest::newRow("no source") << QList<QList<QByteArray>>{} << QList<QByteArray>{};
}

void TestConversationMerger::merge_keeps_each_conversation_once()
{
    QFETCH(QList<QList<QByteArray>>, sources);
    QFETCH(QList<QByteArray>, titles);
    // The ParsedSources is a temporary that lasts to the end of this statement, so its documents
    // outlive the call. The kept records are read after that, when they can no longer lean on it.
    const ConversationMerger::Merged merged =
        ConversationMerger::merge(sources_of(sources).sources);
    QCOMPARE(titles_of(merged.conversations), titles);
    QCOMPARE(merged.sources.size(), merged.conversations.size());
}

void TestConversationMerger::records_name_their_source()
{
    const QByteArray x = R"("id":"x","update_time":)";
    const ConversationMerger::Merged merged =
        ConversationMerger::merge(sources_of({{copy("a", "3", x + "2"), copy("b", "1", {})},
                                              {copy("a old", "3", x + "1")},
                                              {copy("c", "2", {})}})
                                      .sources);
    QCOMPARE(titles_of(merged.conversations), QList<QByteArray>({"a", "c", "b"}));
    // The indexes count from 0 over the sources as given. Source 1 loses its only record but still
    // takes up a number, so "c" has 2 and not 1.
    QCOMPARE(merged.sources, std::vector<std::size_t>({0, 2, 0}));
}

// An empty error means that the merge succeeds and titles is compared. Otherwise error is a part
// of the expected message and titles goes unused.
void TestConversationMerger::keys_across_sources_data()
{
    QTest::addColumn<QList<QList<QByteArray>>>("sources");
    QTest::addColumn<QList<QByteArray>>("titles");
    QTest::addColumn<QString>("error");

    QTest::newRow("a number against a text")
        << QList<QList<QByteArray>>{{copy("n", "1", {})}, {copy("t", R"("2024")", {})}}
        << QList<QByteArray>{}
        << QStringLiteral("Error loading conversations: the sort keys of conversation number 1 "
                          "of source1.json (a number) and conversation number 1 of source2.json "
                          "(a text) cannot be compared");
    // The text comes first here and the number second, the reverse of the row above, so the
    // message has to follow the sources and not a fixed order of kinds.
    QTest::newRow("named in source order, at their places in the file")
        << QList<QList<QByteArray>>{{copy("t1", R"("b")", {}), copy("t2", R"("a")", {})},
                                    {copy("n", "1", {})}}
        << QList<QByteArray>{}
        << QStringLiteral("Error loading conversations: the sort keys of conversation number 1 "
                          "of source1.json (a text) and conversation number 1 of source2.json "
                          "(a number) cannot be compared");
    // The first elements are equal, so the comparison goes on to "a" against 2, and the message
    // adds the kinds of these two.
    QTest::newRow("array elements across sources")
        << QList<QList<QByteArray>>{{copy("1a", R"([1,"a"])", {})}, {copy("12", "[1,2]", {})}}
        << QList<QByteArray>{}
        << QStringLiteral("Error loading conversations: the sort keys of conversation number 1 "
                          "of source1.json (an array) and conversation number 1 of source2.json "
                          "(an array) cannot be compared: their arrays hold a text and a number "
                          "at the same place");
    // The create_time is 0, yet the keys are reported as null, so they come from inserted_at. A
    // lone record has nothing to be compared with in its own source; the merge brings the two
    // together, and even two nulls have no order.
    QTest::newRow("two lone records with null keys meet")
        << QList<QList<QByteArray>>{{copy("a", "0", R"("inserted_at":null)")},
                                    {copy("b", "0", R"("inserted_at":null)")}}
        << QList<QByteArray>{}
        << QStringLiteral("(null) and conversation number 1 of source2.json");
    // "new" wins with update time 2 and leaves with its conversation, so its text key does not
    // meet the number 2 of "other".
    QTest::newRow("the key of a winning copy without text is never compared")
        << QList<QList<QByteArray>>{{copy("old", "1", R"("id":"x","update_time":1)"),
                                     copy("other", "2", {})},
                                    {textless("new", R"("text")", R"("id":"x","update_time":2)")}}
        << QList<QByteArray>{"other"} << QString();
    // Losing copies have to go before keys are compared: the number 1 of "old" against the text of
    // "new" would fail as in the first row.
    QTest::newRow("a dropped copy's key is never compared")
        << QList<QList<QByteArray>>{{copy("old", "1", R"("id":"x","update_time":1)")},
                                    {copy("new", R"("text")", R"("id":"x","update_time":2)")}}
        << QList<QByteArray>{"new"} << QString();
}

void TestConversationMerger::keys_across_sources()
{
    QFETCH(QList<QList<QByteArray>>, sources);
    QFETCH(QList<QByteArray>, titles);
    QFETCH(QString, error);
    try {
        const ConversationMerger::Merged merged =
            ConversationMerger::merge(sources_of(sources).sources);
        // Reached only if merge() did not throw, so a row that expects an error fails here.
        QVERIFY2(error.isEmpty(), "the merge was to fail");
        QCOMPARE(titles_of(merged.conversations), titles);
    } catch (const ExportLoadError& failure) {
        // Asked first, because every text contains the empty one: the next check would pass for a
        // row that expects no error.
        QVERIFY2(!error.isEmpty(), qPrintable(failure.message()));
        QVERIFY2(failure.message().contains(error), qPrintable(failure.message()));
        // A row may give just the middle of a message, as the one with null keys does, so the
        // start is checked apart.
        QVERIFY(failure.message().startsWith(ExportLoadError::PREFIX));
    }
}

// Runs the tests with a QCoreApplication and no GUI. The class with Q_OBJECT is declared in a
// source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestConversationMerger)
#include "test_conversation_merger.moc"
