/*
 * Draws column panels, horizontal bars and heat maps with SvgChart and checks both halves of each
 * result: the SVG picture, measured by regular expressions, and the table beside it, read with
 * figure and rows. The picture may leave out or shorten things to stay legible, while the table
 * must hold every value, so the tests compare the two separately. Label thinning and number
 * formatting are driven by data tables. No test keeps state for another.
 */
#include "ChartTables.h"
#include "SvgChart.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace chart_tables;

namespace {

// Besides tags and both kinds of quote it ends in an entity that is already escaped; its ampersand
// has to be escaped once more, or a reader would get back a bare ampersand.
const QString HOSTILE = u"<script>alert('x')</script>\"><img src=x onerror=alert(1)>&amp;"_s;

// The heights of the bars (rect elements with a tooltip) in drawing order.
QList<double> bar_heights(const QString& html)
{
    // The tooltip must follow the rect at once, so rects without one, which are not bars, are
    // passed over. Moving the title elsewhere in the markup would make this list empty.
    static const QRegularExpression bar(uR"re(<rect [^>]*height="([0-9.]+)"[^>]*><title>)re"_s);
    QList<double> heights;
    for (const QRegularExpressionMatch& match : bar.globalMatch(html))
        heights << match.captured(1).toDouble();
    return heights;
}

QList<double> bar_widths(const QString& html)
{
    static const QRegularExpression bar(uR"re(<rect [^>]*width="([0-9.]+)"[^>]*><title>)re"_s);
    QList<double> widths;
    for (const QRegularExpressionMatch& match : bar.globalMatch(html))
        widths << match.captured(1).toDouble();
    return widths;
}

} // namespace

class TestSvgChart final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: that one fills a table, and
    // the test then runs once per row, taking its values with QFETCH.
    void column_panels();
    void column_labels_never_crowd_data();
    void column_labels_never_crowd();
    void horizontal_bars();
    void heat_map();
    void text_is_escaped_everywhere();
    void numbers_data();
    void numbers();
};

// Each series its own panel and scale: its largest bar is the panel's full
// height; the table holds every value, zeros too.
void TestSvgChart::column_panels()
{
    const QString html = SvgChart::column_panels(
        u"months"_s, u"Per month"_s, u"Month"_s, {u"2024-01"_s, u"2024-02"_s, u"2024-03"_s},
        {{u"Messages"_s, u"#D97706"_s, {5, 0, 10}}, {u"Conversations"_s, u"#10A37F"_s, {1, 0, 4}}});
    const QString figure_html = figure(html, u"months"_s);
    QVERIFY(!figure_html.isEmpty());
    QVERIFY(html.contains(uR"re(<h2 id="months-title">Per month</h2>)re"_s));
    QCOMPARE(attributes(html, u"svg"_s, u"role"_s), QStringList{u"img"_s});
    // The picture's accessible name joins the heading and the summary, both with ids built from
    // the chart's own id, so ids must differ between charts on one page.
    QCOMPARE(attributes(html, u"svg"_s, u"aria-labelledby"_s),
             QStringList{u"months-title months-summary"_s});
    QVERIFY(attributes(html, u"svg"_s, u"viewBox"_s).value(0).startsWith(u"0 0 800.0 "_s));
    QVERIFY(html.contains(
        uR"re(<desc id="months-summary">Messages: 15 in all, most in 2024-03 (10). )re"
        uR"re(Conversations: 5 in all, most in 2024-03 (4).</desc>)re"_s));
    // Full height is 110. Messages peak at 10, so 5 gives 55; conversations peak at 4, so 1 gives
    // 27.5. The zeros of 2024-02 draw no bar, which leaves four heights for six values.
    QCOMPARE(bar_heights(html), (QList<double>{55.0, 110.0, 27.5, 110.0}));
    QCOMPARE(rows(figure_html), (QList<QStringList>{{u"Month"_s, u"Messages"_s, u"Conversations"_s},
                                                    {u"2024-01"_s, u"5"_s, u"1"_s},
                                                    {u"2024-02"_s, u"0"_s, u"0"_s},
                                                    {u"2024-03"_s, u"10"_s, u"4"_s}}));
    // The tooltip takes the series name in lower case after the number.
    QVERIFY(html.contains(u"<title>2024-03: 10 messages</title>"_s));
}

void TestSvgChart::column_labels_never_crowd_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shown");
    QTest::newRow("a few, all shown") << 7 << 7;
    QTest::newRow("twelve, all shown") << 12 << 12;
    // The counts fit a step of count / 12 rounded up: 13 gives a step of 2 and the labels L0, L2
    // up to L12, seven in all; 120 gives 10 and 480 gives 40, twelve labels each.
    QTest::newRow("thirteen, every second") << 13 << 7;
    QTest::newRow("ten years, every tenth") << 120 << 12;
    QTest::newRow("forty years") << 480 << 12;
}

// Under the columns stand at most twelve labels, evenly spaced, the first always.
void TestSvgChart::column_labels_never_crowd()
{
    QFETCH(int, count);
    QFETCH(int, shown);
    QStringList labels;
    std::vector<qint64> values;
    for (int i = 0; i < count; ++i) {
        labels << u"L%1"_s.arg(i);
        // Starting at 1 keeps zeros out, so every column has a bar.
        values.push_back(i + 1);
    }
    const QString html = SvgChart::column_panels(u"c"_s, u"t"_s, u"Label"_s, labels,
                                                 {{u"Messages"_s, u"#D97706"_s, values}});
    // Only centred text made of L and digits counts as a column label, which keeps other text in
    // the drawing out of the count.
    static const QRegularExpression axis_label(uR"re(text-anchor="middle"[^>]*>(L\d+)</text>)re"_s);
    QStringList drawn;
    for (const QRegularExpressionMatch& match : axis_label.globalMatch(html))
        drawn << match.captured(1);
    QCOMPARE(drawn.size(), shown);
    QCOMPARE(drawn.value(0), u"L0"_s);
    // Thinning touches the picture alone: the table still has a row for each label, plus the
    // header.
    QCOMPARE(rows(figure(html, u"c"_s)).size(), count + 1);
}

// Bars as long as their share of the longest; a long label is cut in the
// picture but whole in the tooltip and the table.
void TestSvgChart::horizontal_bars()
{
    const QString long_label = u"a-model-with-a-name-far-too-long-to-fit"_s;
    const QString html =
        SvgChart::horizontal_bars(u"models"_s, u"Models"_s, u"Model"_s, u"Messages"_s, u"#D97706"_s,
                                  {{u"gpt-4o"_s, 30}, {long_label, 15}, {u"o3"_s, 0}});
    // The longest bar is 500 wide, so 15 of 30 gives 250. A zero keeps a sliver of width 1 and
    // with it a tooltip, unlike the column panels, which draw nothing for it.
    QCOMPARE(bar_widths(html), (QList<double>{500.0, 250.0, 1.0}));
    // The label of 39 characters is cut to its first 27 and an ellipsis.
    QVERIFY(html.contains(u">a-model-with-a-name-far-too…</text>"_s));
    QVERIFY(html.contains(u"<title>"_s + long_label + u": 15 messages</title>"_s));
    QCOMPARE(rows(figure(html, u"models"_s)), (QList<QStringList>{{u"Model"_s, u"Messages"_s},
                                                                  {u"gpt-4o"_s, u"30"_s},
                                                                  {long_label, u"15"_s},
                                                                  {u"o3"_s, u"0"_s}}));
    // The summary counts the rows, the zero one included, under the name of the first column.
    QVERIFY(html.contains(u"Model: 3. Most: gpt-4o, 30.</desc>"_s));
}

// Empty cells in the window's background, the busiest in its darkest amber;
// the table holds every cell.
void TestSvgChart::heat_map()
{
    const QString html =
        SvgChart::heat_map(u"hours"_s, u"By hour"_s, u"Day"_s, u"Messages"_s, {u"Mon"_s, u"Tue"_s},
                           {u"00:00"_s, u"01:00"_s, u"02:00"_s}, {{0, 1, 4}, {2, 0, 0}});
    // Expects the fill to be the rect's last attribute, in upper-case hex, with the tooltip right
    // after it.
    static const QRegularExpression cell(
        uR"re(<rect [^>]*fill="(#[0-9A-F]{6})"><title>(\w+ [0-9:]+): (\d+) messages</title>)re"_s);
    // Cells come row by row, so with three hours a day 0 to 2 are Mon and 3 to 5 are Tue. Each
    // becomes text such as "Mon 02:00=4 #B45309".
    QStringList cells;
    for (const QRegularExpressionMatch& match : cell.globalMatch(html))
        cells << match.captured(2) + u'=' + match.captured(3) + u' ' + match.captured(1);
    QCOMPARE(cells.size(), 6);
    QCOMPARE(cells.at(0), u"Mon 00:00=0 #F7FAFC"_s);
    QCOMPARE(cells.at(2), u"Mon 02:00=4 #B45309"_s);
    QCOMPARE(cells.at(4), u"Tue 01:00=0 #F7FAFC"_s);
    // Fewer is lighter.
    QVERIFY(cells.at(1).right(7) > cells.at(3).right(7));
    QCOMPARE(rows(figure(html, u"hours"_s)),
             (QList<QStringList>{{u"Day"_s, u"00:00"_s, u"01:00"_s, u"02:00"_s},
                                 {u"Mon"_s, u"0"_s, u"1"_s, u"4"_s},
                                 {u"Tue"_s, u"2"_s, u"0"_s, u"0"_s}}));
    QVERIFY(html.contains(u"Busiest: Mon 02:00, 4 messages.</desc>"_s));
}

// Whatever an export names (a model, a title), it goes in as text.
void TestSvgChart::text_is_escaped_everywhere()
{
    // Every text argument is the same string, while ids and colours stay ordinary. The values are
    // above zero so that bars and tooltips are drawn and checked as well.
    const QString charts =
        SvgChart::column_panels(u"c"_s, HOSTILE, HOSTILE, {HOSTILE},
                                {{HOSTILE, u"#D97706"_s, {3}}}) +
        SvgChart::horizontal_bars(u"b"_s, HOSTILE, HOSTILE, HOSTILE, u"#D97706"_s, {{HOSTILE, 2}}) +
        SvgChart::heat_map(u"h"_s, HOSTILE, HOSTILE, HOSTILE, {HOSTILE}, {HOSTILE}, {{1}});
    QVERIFY(!charts.contains(u"<script"_s));
    QVERIFY(!charts.contains(u"<img"_s));
    QVERIFY(!charts.contains(u"'x'"_s));
    // The checks above would also pass if the text were dropped; this one and the table below show
    // that it is there.
    QVERIFY(charts.contains(u"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&quot;&gt;"_s));
    // What a reader gets back is the text as it was.
    QCOMPARE(rows(figure(charts, u"b"_s)).value(1).value(0), HOSTILE);
}

void TestSvgChart::numbers_data()
{
    // The columns have fixed types, so each value is cast to qint64 to match: a plain int streamed
    // into the row would not.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << u"0"_s;
    // 999 is the last number without a separator and 1000 the first with one; 1234567 shows that
    // the grouping repeats.
    QTest::newRow("hundreds") << qint64(999) << u"999"_s;
    QTest::newRow("thousands") << qint64(1000) << u"1,000"_s;
    QTest::newRow("millions") << qint64(1234567) << u"1,234,567"_s;
}

void TestSvgChart::numbers()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(SvgChart::number(value), text);
}

QTEST_GUILESS_MAIN(TestSvgChart)
#include "test_svg_chart.moc"
