/*
 * Fills six pages with x, releases a range and reads each byte back: a page given back reads as
 * zeros, a kept one still as x. In the rows, begin and end bound what is no longer read and count
 * only for pages wholly inside them, while from and to bound the task's bytes and take in pages
 * they merely touch. A page is released when both hold.
 */
#include "ExportText.h"

#include <algorithm>
#include <cstring>
#include <QTest>
#include <unistd.h>
#include <vector>

namespace {

std::size_t page_size()
{
    // Asked at run time, as the size differs between machines; the rows count in pages and so do
    // not depend on it.
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

constexpr std::size_t PAGES = 6;

} // namespace

class TestExportText final : public QObject
{
    Q_OBJECT

private slots:
    void release_gives_back_only_pages_no_longer_read_data();
    void release_gives_back_only_pages_no_longer_read();
};

void TestExportText::release_gives_back_only_pages_no_longer_read_data()
{
    // Offsets in pages (a fraction lands inside a page); the pages that read
    // as zeros afterwards.
    QTest::addColumn<double>("begin");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<std::vector<int>>("released");

    // Pages 1 and 4 are only half inside the range, so they stay.
    QTest::newRow("whole pages inside the range") << 1.5 << 4.5 << 1.5 << 4.5 << std::vector{2, 3};
    QTest::newRow("range on page boundaries") << 1.0 << 4.0 << 1.0 << 4.0 << std::vector{1, 2, 3};
    QTest::newRow("range inside one page") << 2.25 << 2.75 << 2.25 << 2.75 << std::vector<int>{};
    QTest::newRow("range across one boundary") << 2.5 << 3.5 << 2.5 << 3.5 << std::vector<int>{};
    QTest::newRow("only the pages that held the task's bytes")
        << 0.0 << 6.0 << 2.5 << 3.5 << std::vector{2, 3};
    // The whole pages in the range are 1 to 4, but the task covers only 1 and 2.
    QTest::newRow("a task that ends a page short of the range")
        << 0.5 << 5.5 << 1.0 << 3.0 << std::vector{1, 2};
    QTest::newRow("from the start") << 0.0 << 2.5 << 0.0 << 2.5 << std::vector{0, 1};
    QTest::newRow("to the end of the text") << 3.5 << 6.0 << 3.5 << 6.0 << std::vector{4, 5};
}

void TestExportText::release_gives_back_only_pages_no_longer_read()
{
    QFETCH(double, begin);
    QFETCH(double, end);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(std::vector<int>, released);
    const std::size_t page = page_size();
    const auto offset = [page](double pages) {
        // With pages of 4096 bytes, 2.5 becomes offset 10240.
        return static_cast<std::size_t>(pages * static_cast<double>(page));
    };
    ExportText text(PAGES * page);
    std::memset(text.data(), 'x', text.size());
    text.release(offset(begin), offset(end), offset(from), offset(to));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int at_page = static_cast<int>(i / page);
        const bool given_back =
            std::find(released.begin(), released.end(), at_page) != released.end();
        // Checked byte by byte, so a page cleared only in part fails too.
        if (text.data()[i] != (given_back ? '\0' : 'x'))
            QFAIL(qPrintable(QStringLiteral("byte %1 (page %2) is %3")
                                 .arg(i)
                                 .arg(at_page)
                                 .arg(text.data()[i] == 0 ? QStringLiteral("released")
                                                          : QStringLiteral("kept"))));
    }
}

QTEST_GUILESS_MAIN(TestExportText)
#include "test_export_text.moc"
