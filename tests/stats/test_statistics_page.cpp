/*
 * Renders a small fixed set of figures through StatisticsPage and checks the HTML as text. Regular
 * expressions pull out the headings, cards and links, while the chart_tables helpers read the
 * tables that go with the charts. The time zone is fixed once before the tests. Beyond that they
 * share only figures() and link_to(); figures() builds a new value on each call, so a test can
 * change its copy without touching the others.
 */
#include "ChartTables.h"
#include "StatisticsPage.h"
#include "SvgChart.h"

#include <QTest>
#include <RecordFixtures.h>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace chart_tables;

namespace {

// Takes JSON text, either a bare number or a string with its quotes. The text must read as a time,
// because the result is dereferenced without a check.
LocalTimestamp time_of(const char* json)
{
    const ConversationRecord value = record_fixtures::record(std::string_view(json));
    return *LocalTimestamp::read(value.value());
}

// Turns a zero-based index into a one-based page name padded to four digits: 0 gives
// conversation-0001.html and 2 gives conversation-0003.html. A longer number is not cut.
QString link_to(std::size_t index)
{
    return u"conversation-%1.html"_s.arg(index + 1, 4, 10, QChar(u'0'));
}

// A year's figures with a gap of two months.
ExportStatistics figures()
{
    ExportStatistics statistics;
    // The totals agree with the parts below: months hold 2 + 1 = 3 conversations and 9 + 3 = 12
    // messages, and both the senders (5 + 7) and the weekday grid (9 + 3) add up to 12. Keep them
    // in step when changing a number, and update the expected texts in the tests.
    statistics.conversations = 3;
    statistics.messages = 12;
    statistics.senders = {5, 7};
    statistics.months[ExportStatistics::month_key(2023, 11)] = {2, 9};
    statistics.months[ExportStatistics::month_key(2024, 2)] = {1, 3};
    statistics.models = {{u"o3"_s, 2}, {u"gpt-4o"_s, 5}};
    statistics.weekday_hours[1][22] = 9;
    statistics.weekday_hours[4][8] = 3;
    // A bare number counts seconds since 1970 in UTC; this one is 14/11/2023 22:13:20, as the card
    // in totals() expects.
    statistics.first = time_of("1700000000");
    statistics.last = time_of(R"("2024-02-03T04:05:06Z")");
    // The title carries angle brackets, an ampersand and quotes so that the tests can see whether
    // it is escaped.
    statistics.longest = {{2, u"Trip <planning> & \"more\""_s, 7}, {0, u"Short"_s, 1}};
    statistics.words = {40, 300};
    return statistics;
}

} // namespace

class TestStatisticsPage final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot by its name once, before the first test.
    void initTestCase();
    void sections_in_order();
    void totals();
    void months_on_a_calendar();
    void months_far_apart_side_by_side();
    void models_most_first();
    void longest_conversations_link_where_asked();
    void figures_of_an_empty_list();
    void whole_page();
};

void TestStatisticsPage::initTestCase()
{
    // The cards show local clock times, so without a fixed zone the expected 22:13:20 would depend
    // on the machine. tzset() makes the C library take up the changed variable.
    qputenv("TZ", "UTC");
    tzset();
}

void TestStatisticsPage::sections_in_order()
{
    const QString html = StatisticsPage::sections(figures(), link_to);
    // Captures the id without its "-title" ending and the heading's text, giving entries such as
    // "totals: Totals".
    static const QRegularExpression heading(u"<h2 id=\"([a-z]+)-title\">([^<]*)</h2>"_s);
    QStringList headings;
    for (const QRegularExpressionMatch& match : heading.globalMatch(html))
        headings << match.captured(1) + u": "_s + match.captured(2);
    QCOMPARE(headings,
             (QStringList{u"totals: Totals"_s, u"months: Conversations and messages per month"_s,
                          u"models: Models"_s, u"hours: Messages by weekday and hour"_s,
                          u"longest: Longest conversations"_s}));
    // Each section is a region named by its heading.
    QCOMPARE(attributes(html, u"section"_s, u"aria-labelledby"_s),
             (QStringList{u"totals-title"_s, u"months-title"_s, u"models-title"_s, u"hours-title"_s,
                          u"longest-title"_s}));
}

void TestStatisticsPage::totals()
{
    const QString html = StatisticsPage::sections(figures(), link_to);
    // The lazy match stops at the first closing div, so this reading holds only while a card has
    // no div inside it.
    static const QRegularExpression card(u"<div class=\"card\">(.*?)</div>"_s);
    QStringList cards;
    for (const QRegularExpressionMatch& match : card.globalMatch(html)) {
        // Matches both dt and dd elements, so a card becomes its label and values in page order,
        // such as "Messages | 12 | You 5 · ChatGPT 7".
        static const QRegularExpression part(u"<d[td][^>]*>(.*?)</d[td]>"_s);
        QStringList parts;
        for (const QRegularExpressionMatch& one : part.globalMatch(match.captured(1)))
            parts << plain(one.captured(1));
        cards << parts.join(u" | "_s);
    }
    QCOMPARE(cards, (QStringList{u"Conversations | 3"_s, u"Messages | 12 | You 5 · ChatGPT 7"_s,
                                 u"Words | 340 | You 40 · ChatGPT 300"_s,
                                 u"First conversation | 14/11/2023 | 22:13:20"_s,
                                 u"Latest conversation | 03/02/2024 | 04:05:06"_s,
                                 u"Images | 0 | sent 0 · received 0"_s, u"Canvas documents | 0"_s,
                                 u"Voice messages | 0"_s}));
    // figures() sets no untimed counts, so the note must be absent here and appear only for the
    // changed copy below.
    QVERIFY(!html.contains(u"Without a time"_s));
    ExportStatistics untimed = figures();
    untimed.untimed = {1, 4};
    QVERIFY(StatisticsPage::sections(untimed, link_to)
                .contains(u"Without a time, and so in the totals only: 1 conversations and 4 "
                          u"messages."_s));
}

// The months between two that hold something stand with zeros.
void TestStatisticsPage::months_on_a_calendar()
{
    const QList<QStringList> table =
        rows(figure(StatisticsPage::sections(figures(), link_to), u"months"_s));
    // The table puts messages before conversations, the reverse of the pair in the figures: {2, 9}
    // becomes "9", "2". The filled gap also crosses the turn of the year.
    QCOMPARE(table, (QList<QStringList>{{u"Month"_s, u"Messages"_s, u"Conversations"_s},
                                        {u"2023-11"_s, u"9"_s, u"2"_s},
                                        {u"2023-12"_s, u"0"_s, u"0"_s},
                                        {u"2024-01"_s, u"0"_s, u"0"_s},
                                        {u"2024-02"_s, u"3"_s, u"1"_s}}));
}

// A stray time decades away would make hundreds of empty months.
void TestStatisticsPage::months_far_apart_side_by_side()
{
    ExportStatistics statistics = figures();
    statistics.months[ExportStatistics::month_key(1970, 1)] = {0, 1};
    const QList<QStringList> table =
        rows(figure(StatisticsPage::sections(statistics, link_to), u"months"_s));
    // The header and the three months that hold something. Filling from 1970-01 to 2024-02 would
    // take 650 rows, and the shorter gap after 2023-11 is not filled either.
    QCOMPARE(table.size(), 4);
    QCOMPARE(table.at(1).value(0), u"1970-01"_s);
    QCOMPARE(table.at(2).value(0), u"2023-11"_s);
}

void TestStatisticsPage::models_most_first()
{
    // The figures name o3 first with 2 messages, yet gpt-4o with 5 must lead the table.
    QCOMPARE(rows(figure(StatisticsPage::sections(figures(), link_to), u"models"_s)),
             (QList<QStringList>{
                 {u"Model"_s, u"Messages"_s}, {u"gpt-4o"_s, u"5"_s}, {u"o3"_s, u"2"_s}}));
}

void TestStatisticsPage::longest_conversations_link_where_asked()
{
    const QString html = StatisticsPage::sections(figures(), link_to);
    // The raw string needs its own delimiter because the pattern itself contains a closing
    // parenthesis followed by a quote, which would end a plain one.
    static const QRegularExpression link(
        uR"re(<li><a href="([^"]*)">(.*?)</a> <span class="count">([^<]*)</span></li>)re"_s);
    QStringList links;
    for (const QRegularExpressionMatch& match : link.globalMatch(html))
        links << match.captured(1) + u" | "_s + plain(match.captured(2)) + u" | "_s +
                     match.captured(3);
    // The address comes from the conversation's index, not its place in the list: the first entry
    // has index 2 and links to conversation-0003.html. A count of one takes the singular
    // "message".
    QCOMPARE(links,
             (QStringList{u"conversation-0003.html | Trip <planning> & \"more\" | 7 messages"_s,
                          u"conversation-0001.html | Short | 1 message"_s}));
    // plain() gives the title back as readable text above, so the escaping has to be checked on
    // the HTML itself.
    QVERIFY(!html.contains(u"<planning>"_s));
    // An address is text in an attribute like any other.
    const QString odd = StatisticsPage::sections(
        figures(), [](std::size_t) { return u"x\" onclick=\"alert(1)"_s; });
    // An unescaped quote would end the href early and leave onclick as an attribute of its own,
    // which is the text searched for.
    QVERIFY(!odd.contains(u"\" onclick"_s));
}

void TestStatisticsPage::figures_of_an_empty_list()
{
    const QString html = StatisticsPage::sections(ExportStatistics{}, link_to);
    QVERIFY(html.contains(u"No conversation or message shows a time."_s));
    QVERIFY(html.contains(u"No answer names the model that wrote it."_s));
    QVERIFY(html.contains(u"No conversation holds a message."_s));
    QVERIFY(html.contains(u"<dt>First conversation</dt><dd>none</dd>"_s));
    // The grid is still there, empty, with its table.
    QCOMPARE(rows(figure(html, u"hours"_s)).size(), 8);
    // The closing tag ties the words to the end of a desc element, so the same words elsewhere on
    // the page would not pass.
    QVERIFY(html.contains(u"No messages.</desc>"_s));
}

void TestStatisticsPage::whole_page()
{
    const QString page = StatisticsPage::page(figures(), link_to);
    QVERIFY(page.startsWith(u"<!DOCTYPE html><html lang=\"en\">"_s));
    QVERIFY(page.contains(u"<title>Statistics</title>"_s));
    QVERIFY(page.contains(StatisticsPage::style_sheet()));
    QVERIFY(page.contains(u"<main class=\"statistics\">"_s));
    // The sections must appear in the page character for character, so page() may wrap them but
    // not reformat them.
    QVERIFY(page.contains(StatisticsPage::sections(figures(), link_to)));
    QVERIFY(!page.contains(u"<script"_s));
}

// Runs without a GUI application, so the page and its charts must be built without one.
QTEST_GUILESS_MAIN(TestStatisticsPage)
#include "test_statistics_page.moc"
