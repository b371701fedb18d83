#include "SurrogateEscapeRepair.h"

#include <QTest>

class TestSurrogateEscapeRepair final : public QObject
{
    Q_OBJECT

private slots:
    void repair_data();
    void repair();
    // Shares the rows, so a new one is tested both whole and split.
    void every_split_gives_the_same_text_data() { repair_data(); }
    void every_split_gives_the_same_text();
};

void TestSurrogateEscapeRepair::repair_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("lone high") << QByteArray(R"("a\ud83d b")") << QByteArray(R"("a\uFFFD b")");
    QTest::newRow("lone high at the end") << QByteArray(R"("\uD800")") << QByteArray(R"("\uFFFD")");
    QTest::newRow("lone low") << QByteArray(R"("\uDC00x")") << QByteArray(R"("\uFFFDx")");
    QTest::newRow("pair kept") << QByteArray(R"("\ud83d\ude00")")
                               << QByteArray(R"("\ud83d\ude00")");
    QTest::newRow("two highs") << QByteArray(R"("\uD800\uD800")")
                               << QByteArray(R"("\uFFFD\uFFFD")");
    QTest::newRow("high then ordinary escape")
        << QByteArray(R"("\uD800\u0041")") << QByteArray(R"("\uFFFD\u0041")");
    QTest::newRow("high then pair")
        << QByteArray(R"("\uD800\uD83D\uDE00")") << QByteArray(R"("\uFFFD\uD83D\uDE00")");
    QTest::newRow("escaped backslash before u")
        << QByteArray(R"("\\uD800")") << QByteArray(R"("\\uD800")");
    QTest::newRow("escaped backslash then escape")
        << QByteArray(R"("\\\uD800")") << QByteArray(R"("\\\uFFFD")");
    QTest::newRow("other escapes")
        << QByteArray(R"("\n\"\/\uDBFF")") << QByteArray(R"("\n\"\/\uFFFD")");
    QTest::newRow("malformed hex left to the parser")
        << QByteArray(R"("\uD8x0")") << QByteArray(R"("\uD8x0")");
    // These are the direct neighbours of the surrogate range D800 to DFFF.
    QTest::newRow("non-surrogate")
        << QByteArray(R"("\uE000\uD7FF")") << QByteArray(R"("\uE000\uD7FF")");
    // The bytes ED A0 80 are a surrogate written raw, not as an escape, so the repair passes them
    // by.
    QTest::newRow("raw bytes untouched")
        << QByteArray("\"\xed\xa0\x80\"") << QByteArray("\"\xed\xa0\x80\"");
}

void TestSurrogateEscapeRepair::repair()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QByteArray text = input;
    QCOMPARE(
        SurrogateEscapeRepair::repair(text.data(), static_cast<std::size_t>(text.size()), true),
        static_cast<std::size_t>(text.size()));
    QCOMPARE(text, expected);
}

void TestSurrogateEscapeRepair::every_split_gives_the_same_text()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // Fed in two pieces, as a reader does, with the held-back tail given again.
    for (qsizetype split = 0; split <= input.size(); ++split) {
        // Split 0 gives an empty first piece, and the last split gives the whole input.
        QByteArray first = input.left(split);
        const std::size_t ready = SurrogateEscapeRepair::repair(
            first.data(), static_cast<std::size_t>(first.size()), false);
        QVERIFY(ready <= static_cast<std::size_t>(first.size()));
        // A pair takes 12 bytes, so at most 11 can be waiting for their end.
        QVERIFY(first.size() - static_cast<qsizetype>(ready) < 12);
        // The bytes before `ready` are final; the rest goes in again ahead of the new input.
        QByteArray rest = first.mid(static_cast<qsizetype>(ready)) + input.mid(split);
        SurrogateEscapeRepair::repair(rest.data(), static_cast<std::size_t>(rest.size()), true);
        QCOMPARE(first.left(static_cast<qsizetype>(ready)) + rest, expected);
    }
}

QTEST_GUILESS_MAIN(TestSurrogateEscapeRepair)
#include "test_surrogate_escape_repair.moc"
