/*
 * Tests the list entry that shows a conversation: its text, its font, the record handle it holds
 * and its life inside a QListWidget. Most entries are built from a small JSON array whose first
 * element becomes the record, so the text passes through the title code; one test supplies the
 * text itself and another uses an empty handle. Expected times are in UTC, which initTestCase sets
 * before the first test runs.
 */
#include "AppConfig.h"
#include "ConversationListItem.h"
#include "ConversationProcessor.h"

#include <ctime>
#include <QListWidget>
#include <QTest>
#include <RecordFixtures.h>

using namespace Qt::StringLiterals;

namespace {

// A record of a parsed document that the handle alone keeps alive.
ConversationRecord first_record_of(const char* json)
{
    // The local handle is gone on return. The new one shares its document and points at the first
    // array element, so the document lives exactly as long as the returned handle and its copies.
    const ConversationRecord whole = record_fixtures::record(std::string_view(json));
    return ConversationRecord(whole.document(), whole->at(0));
}

} // namespace

class TestConversationListItem final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void text_is_the_title_data();
    void text_is_the_title();
    void font_is_inter_eleven_point();
    void keeps_its_record_alive();
    void title_given_by_the_caller();
    void empty_record_gives_default_title();
    void list_widget_takes_ownership();
};

void TestConversationListItem::initTestCase()
{
    qputenv("TZ", "UTC");
    // Makes the C library take up the changed TZ. The row with a time expects 1700000000 as
    // 22:13:20, which holds in UTC only.
    tzset();
}

void TestConversationListItem::text_is_the_title_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("title");

    QTest::newRow("title and time")
        << R"([{"title": "Trip planning", "create_time": 1700000000}])"_ba
        << u"Trip planning @ 14/11/2023 @ 22:13:20"_s;
    QTest::newRow("from the first user message") << R"([{"mapping": {"r": {"children": ["u"]},
                "u": {"message": {"author": {"role": "user"}, "content": {"parts": ["Hi"]}}}}}])"_ba
                                                 << u"Hi"_s;
    QTest::newRow("untitled") << R"([{}])"_ba << u"Untitled Conversation"_s;
}

void TestConversationListItem::text_is_the_title()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, title);
    const ConversationListItem item(first_record_of(json.constData()));
    QCOMPARE(item.text(), title);
}

void TestConversationListItem::font_is_inter_eleven_point()
{
    const ConversationListItem item(first_record_of(R"([{"title": "x"}])"));
    QCOMPARE(item.font().family(), QString(AppConfig::FONT_FAMILY));
    QCOMPARE(item.font().pointSize(), 11);
    QCOMPARE(item.font().weight(), QFont::Normal);
    QVERIFY(!item.font().italic());
}

void TestConversationListItem::keeps_its_record_alive()
{
    // Declared outside the block so that the entry outlives the local record handle, which ends
    // with the block.
    std::unique_ptr<ConversationListItem> item;
    {
        const ConversationRecord record = first_record_of(R"([{"title": "kept"}])");
        item = std::make_unique<ConversationListItem>(record);
        QVERIFY(item->conversation == record);
    }
    // The document lives on through the entry's handle alone.
    QCOMPARE(item->conversation.value().find("title").as_string(), "kept");
    QCOMPARE(ConversationProcessor::generate_title(item->conversation.value()), u"kept"_s);
}

void TestConversationListItem::title_given_by_the_caller()
{
    const ConversationRecord record = first_record_of(R"([{"title": "x"}])");
    // The record's own title is "x", so the text can only be "precomputed" if the second argument
    // wins over the record.
    const ConversationListItem item(record, u"precomputed"_s);
    QCOMPARE(item.text(), u"precomputed"_s);
    QVERIFY(item.conversation == record);
    QCOMPARE(item.font().family(), QString(AppConfig::FONT_FAMILY));
    QCOMPARE(item.font().pointSize(), 11);
}

void TestConversationListItem::empty_record_gives_default_title()
{
    const ConversationListItem item{ConversationRecord()};
    QCOMPARE(item.text(), QString(AppConfig::DEFAULT_TITLE));
    QVERIFY(item.conversation.is_null());
}

void TestConversationListItem::list_widget_takes_ownership()
{
    QListWidget list;
    // There is no delete here: from addItem on, the list owns the entry and destroys it when the
    // list goes out of scope.
    auto* item = new ConversationListItem(first_record_of(R"([{"title": "in list"}])"));
    QVERIFY(item->listWidget() == nullptr);
    list.addItem(item);
    QCOMPARE(list.count(), 1);
    auto* listed = dynamic_cast<ConversationListItem*>(list.item(0));
    QVERIFY(listed != nullptr);
    QCOMPARE(listed->text(), u"in list"_s);
}

// QListWidget needs a QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TestConversationListItem)
#include "test_conversation_list_item.moc"
