// A conversation's title comes from the export: the chat header shows it as
// the characters typed, never as markup (a QLabel would otherwise read a title
// such as "<img src=...>" or "<a href=...>" as rich text and lay it out).

#include <boost/json/value.hpp>
#include <ConversationProcessor.h>
#include <memory>
#include <QLabel>
#include <QTest>
#include <RecordFixtures.h>
#include <Vellumine.h>
#include <WebEngineStartup.h>

using namespace Qt::StringLiterals;

class TestTitleDisplay final : public QObject
{
    Q_OBJECT

public:
    static void initMain() { WebEngineStartup::prepare_before_application(); }

private slots:
    void header_shows_the_title_as_typed_data();
    void header_shows_the_title_as_typed();
};

void TestTitleDisplay::header_shows_the_title_as_typed_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("image") << u"<img src=\"file:///etc/hostname\"> caught"_s;
    QTest::newRow("link") << u"<a href=\"https://example.com/\">click me</a>"_s;
    QTest::newRow("bold") << u"<b>loud</b> & <i>quiet</i>"_s;
    QTest::newRow("table") << u"<table><tr><td>a</td></tr></table>"_s;
    QTest::newRow("entity") << u"&lt;b&gt; &amp; &#x41;"_s;
}

void TestTitleDisplay::header_shows_the_title_as_typed()
{
    QFETCH(QString, title);
    boost::json::object record{{"title", title.toStdString()},
                               {"create_time", 1700000000},
                               {"mapping",
                                {{"r", {{"children", boost::json::array{"a"}}}},
                                 {"a", {{"message", {{"content", "hi"}}}, {"parent", "r"}}}}}};
    const ConversationRecord conversation = record_fixtures::record(boost::json::value(record));

    Vellumine window;
    window.add_conversation(conversation);
    window.loading_finished();
    const QString expected = ConversationProcessor::generate_title(conversation.value());
    QVERIFY(expected.startsWith(title));
    QTRY_COMPARE(window.chat_header->text(), expected);
    QCOMPARE(window.chat_header->textFormat(), Qt::PlainText);
}

QTEST_MAIN(TestTitleDisplay)
#include "test_title_display.moc"
