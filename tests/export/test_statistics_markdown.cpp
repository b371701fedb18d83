/*
 * Checks the statistics section by parsing its Markdown back, so table cells are compared as a
 * reader would see them and not as escaped source. Each test passes the fixed numbers of figures()
 * to StatisticsMarkdown::section and hands the text to Tables::of, which runs md4c and collects
 * cells and link destinations through callbacks. List lines are outside the tables, so they are
 * searched for in the raw text. The time zone has to be set before the tests run, because the
 * expected dates are in UTC.
 */
#include <md4c.h>
#include <QTest>
#include <RecordFixtures.h>
#include <StatisticsMarkdown.h>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The tables of a Markdown text as a reader with tables (GitHub's, most
// notes apps') gets them: each row's cells as text, and every link's
// destination.
struct Tables
{
    // Nested as table, row, cell. The header row is row 0.
    std::vector<std::vector<std::vector<std::string>>> tables;
    std::vector<std::string> links;
    // Keeps headings and list text out of the tables; text() drops what arrives while this is
    // false.
    bool in_cell = false;

    // md4c enters a table before its rows and a row before its cells, so back() always has an
    // element here. Head and body blocks are ignored. Returning 0 continues the parse; any other
    // value would abort it.
    static int enter_block(MD_BLOCKTYPE type, void*, void* self)
    {
        auto* t = static_cast<Tables*>(self);
        if (type == MD_BLOCK_TABLE)
            t->tables.emplace_back();
        else if (type == MD_BLOCK_TR)
            t->tables.back().emplace_back();
        else if (type == MD_BLOCK_TH || type == MD_BLOCK_TD) {
            // Added on entry, so a cell without text still counts as an empty string and columns
            // keep their positions.
            t->tables.back().back().emplace_back();
            t->in_cell = true;
        }
        return 0;
    }
    static int leave_block(MD_BLOCKTYPE type, void*, void* self)
    {
        if (type == MD_BLOCK_TH || type == MD_BLOCK_TD)
            static_cast<Tables*>(self)->in_cell = false;
        return 0;
    }
    static int enter_span(MD_SPANTYPE type, void* detail, void* self)
    {
        // The type of detail depends on the span, so the cast is valid only after this check.
        // Links are collected outside tables too.
        if (type == MD_SPAN_A) {
            const MD_ATTRIBUTE& href = static_cast<MD_SPAN_A_DETAIL*>(detail)->href;
            static_cast<Tables*>(self)->links.emplace_back(href.text, href.size);
        }
        return 0;
    }
    // Does nothing, but md4c calls this callback without checking for null.
    static int leave_span(MD_SPANTYPE, void*, void*) { return 0; }
    static int text(MD_TEXTTYPE, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        auto* t = static_cast<Tables*>(self);
        // One cell can arrive in several pieces, for instance around an escaped character, so the
        // text is appended. It isn't null-terminated, which is why size is passed.
        if (t->in_cell)
            t->tables.back().back().back().append(text, size);
        return 0;
    }

    static Tables of(const std::string& markdown)
    {
        Tables t;
        MD_PARSER parser{};
        // Tables are an extension to CommonMark; without the flag the rows would parse as
        // paragraphs.
        parser.flags = MD_FLAG_TABLES;
        parser.enter_block = enter_block;
        parser.leave_block = leave_block;
        parser.enter_span = enter_span;
        parser.leave_span = leave_span;
        parser.text = text;
        md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, &t);
        return t;
    }
};

using Rows = std::vector<std::vector<std::string>>;

// The totals agree: 5 + 7 messages and 9 + 3 by month both give 12, and 2 + 1 conversations give
// 3. Month pairs hold conversations first, while the table shows messages first.
ExportStatistics figures()
{
    ExportStatistics statistics;
    statistics.conversations = 3;
    statistics.messages = 12;
    statistics.senders = {5, 7};
    statistics.words = {40, 1300};
    statistics.months[ExportStatistics::month_key(2023, 11)] = {2, 9};
    statistics.months[ExportStatistics::month_key(2024, 2)] = {1, 3};
    statistics.models = {{u"a|b*c"_s, 2}, {u"gpt-4o"_s, 5}};
    statistics.weekday_hours[1][22] = 9;
    const ConversationRecord first = record_fixtures::record(std::string_view("1700000000"));
    statistics.first = LocalTimestamp::read(first.value());
    statistics.last = LocalTimestamp::read(first.value());
    // The first number is an index into the note names given to section(): 2 is trip.md and 0 is
    // short.md.
    statistics.longest = {{2, u"Trip | planning [draft]"_s, 7}, {0, u"Short"_s, 1}};
    return statistics;
}

} // namespace

class TestStatisticsMarkdown final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tables_of_the_figures();
    void names_never_break_a_table();
    void longest_conversations_link_their_notes();
};

void TestStatisticsMarkdown::initTestCase()
{
    // tzset makes the C library reread TZ. In UTC, 1700000000 is 14/11/2023 22:13:20.
    qputenv("TZ", "UTC");
    tzset();
}

void TestStatisticsMarkdown::tables_of_the_figures()
{
    const std::string markdown =
        StatisticsMarkdown::section(figures(), {u"short.md"_s, u"b.md"_s, u"trip.md"_s});
    QVERIFY(markdown.starts_with("## Statistics\n"));
    const Tables tables = Tables::of(markdown);
    QCOMPARE(tables.tables.size(), std::size_t(4));
    QVERIFY(tables.tables[0] == (Rows{{"Figure", "Value"},
                                      {"Conversations", "3"},
                                      {"Messages", "12 (You 5 · ChatGPT 7)"},
                                      {"Words", "1,340 (You 40 · ChatGPT 1,300)"},
                                      {"First conversation", "14/11/2023 @ 22:13:20"},
                                      {"Latest conversation", "14/11/2023 @ 22:13:20"},
                                      {"Images", "0 (sent 0 · received 0)"},
                                      {"Canvas documents", "0"},
                                      {"Voice messages", "0"}}));
    QVERIFY(tables.tables[1] == (Rows{{"Month", "Messages", "Conversations"},
                                      {"2023-11", "9", "2"},
                                      {"2024-02", "3", "1"}}));
    // Seven rows from Monday, 24 hours each.
    const Rows& hours = tables.tables[3];
    // The header row and the label column each add one, so weekday_hours[1][22] appears at row 2,
    // column 23.
    QCOMPARE(hours.size(), std::size_t(8));
    QCOMPARE(hours[0].size(), std::size_t(25));
    QCOMPARE(hours[0][1], std::string("00"));
    QCOMPARE(hours[2][0], std::string("Tuesday"));
    QCOMPARE(hours[2][23], std::string("9"));
}

void TestStatisticsMarkdown::names_never_break_a_table()
{
    const Tables tables = Tables::of(StatisticsMarkdown::section(figures(), {}));
    // An unescaped pipe would split the name into two cells and push the count out of its column.
    // Rows go by falling count, 5 before 2, though a|b*c comes first in the input.
    QVERIFY(tables.tables[2] == (Rows{{"Model", "Messages"}, {"gpt-4o", "5"}, {"a|b*c", "2"}}));
}

void TestStatisticsMarkdown::longest_conversations_link_their_notes()
{
    const std::string markdown =
        StatisticsMarkdown::section(figures(), {u"short.md"_s, u"b.md"_s, u"trip.md"_s});
    const Tables tables = Tables::of(markdown);
    // b.md has no entry among the longest conversations, so it gets no link.
    QVERIFY(tables.links == (std::vector<std::string>{"trip.md", "short.md"}));
    // Escaped brackets keep the title from ending the link label early. The next check covers the
    // singular for a count of 1.
    QVERIFY(markdown.find("1. [Trip \\| planning \\[draft\\]](trip.md) — 7 messages\n") !=
            std::string::npos);
    QVERIFY(markdown.find("2. [Short](short.md) — 1 message\n") != std::string::npos);
}

QTEST_GUILESS_MAIN(TestStatisticsMarkdown)
#include "test_statistics_markdown.moc"
