/*
 * Compares the CRC-32 that is worked out on several threads with libdeflate's result for the same
 * bytes in one pass, over sizes and thread counts at the edges of the splitting.
 */
#include <Crc32.h>
#include <libdeflate.h>
#include <QTest>
#include <random>
#include <string>

class TestCrc32 final : public QObject
{
    Q_OBJECT

private slots:
    void on_threads_equals_one_pass_data();
    void on_threads_equals_one_pass();
};

namespace {

// The fixed seed gives the same bytes in every run, so a failure can be repeated.
std::string random_bytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

std::uint32_t one_pass(const std::string& bytes)
{
    return libdeflate_crc32(0, bytes.data(), bytes.size());
}

} // namespace

void TestCrc32::on_threads_equals_one_pass_data()
{
    QTest::addColumn<std::size_t>("size");
    QTest::addColumn<int>("threads");
    QTest::newRow("empty") << std::size_t{0} << 4;
    QTest::newRow("smaller than a slice") << std::size_t{1000} << 8;
    // The sum binds tighter than <<, so this row is 26214407 bytes on 3 threads, a size that 3
    // doesn't divide.
    QTest::newRow("three uneven slices") << (std::size_t{25} << 20) + 7 << 3;
    QTest::newRow("more threads than slices") << (std::size_t{17} << 20) + 1 << 16;
    QTest::newRow("no thread asked for") << (std::size_t{17} << 20) << 0;
}

void TestCrc32::on_threads_equals_one_pass()
{
    QFETCH(std::size_t, size);
    QFETCH(int, threads);
    const std::string bytes = random_bytes(size, 3);
    QCOMPARE(Crc32::of(bytes.data(), bytes.size(), threads), one_pass(bytes));
}

QTEST_APPLESS_MAIN(TestCrc32)
#include "test_crc32.moc"
