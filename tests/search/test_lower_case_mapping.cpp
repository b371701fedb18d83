#include <LowerCaseMapping.h>
#include <QString>
#include <QTest>
#include <random>
#include <string>
#include <TextRules.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::string utf8_of(char32_t c)
{
    return QString::fromUcs4(&c, 1).toStdString();
}

// The lower case of `text` piece by piece from `at`.
std::string walked(std::string_view text, std::size_t at)
{
    std::string out;
    while (at < text.size()) {
        const LowerCaseMapping::Piece piece = LowerCaseMapping::piece_at(text, at);
        out.append(piece.bytes.data(), piece.size);
        at = piece.next;
    }
    return out;
}

QString shown(std::string_view bytes)
{
    QString text;
    for (const char byte : bytes)
        text += u"%1 "_s.arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'));
    return text;
}

} // namespace

class TestLowerCaseMapping final : public QObject
{
    Q_OBJECT

private slots:
    void every_character_lower_cases_as_the_shared_rule();
    void pieces_in_context_data();
    void pieces_in_context();
};

// The search compares a query with these pieces in place of the lower-cased
// text; any character that maps otherwise would make it miss or invent hits.
void TestLowerCaseMapping::every_character_lower_cases_as_the_shared_rule()
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string text = utf8_of(c);
        const std::string expected = TextRules::lower_cased(text);
        const std::string actual = walked(text, 0);
        if (actual != expected)
            QFAIL(
                qPrintable(u"U+%1: %2instead of %3"_s.arg(static_cast<uint>(c), 4, 16, QChar(u'0'))
                               .arg(shown(actual), shown(expected))));
    }
}

void TestLowerCaseMapping::pieces_in_context_data()
{
    QTest::addColumn<std::vector<std::string>>("pieces");
    // Σ with letters, case-ignorable marks (apostrophe, U+0301, U+00AD soft
    // hyphen, U+0345 which is cased and case-ignorable) and non-letters on
    // either side; ill-formed bytes end its context.
    QTest::newRow("final sigma") << std::vector<std::string>{"\u03a3", "\u03a3", "A",      "\u03b1",
                                                             " ",      "'",      "\u0301", "\u00ad",
                                                             "\u0345", "1",      "\xC3",   "\x80"};
    // Bytes that are not UTF-8 stay; walks that start at a stray trail byte,
    // a lead without its trail bytes or an encoded surrogate must cut the
    // text where a walk from the start does.
    QTest::newRow("ill-formed bytes") << std::vector<std::string>{
        "\xC3", "\x84",     "\xE2\x84", "\xE2",   "\xAA",   "\xED\xA0", "\xF0\x9F",
        "\xFF", "\xC0\xAF", "A",        "\u00c4", "\u212a", "\u0130",   "\U0001F642"};
    QTest::newRow("length-changing characters")
        << std::vector<std::string>{"\u0130", "\u212a", "\u2126", "\u212b", "\u1e9e", "\u023a",
                                    "\u2c62", "I",      "i",      "\u0307", "K",      "\u00df"};
}

// Walks from the start and from any byte that is not a trail byte give the
// lower case of the whole text and of its end; the edges the search keeps
// across joins are the lower-cased text's own first and last bytes.
void TestLowerCaseMapping::pieces_in_context()
{
    QFETCH(std::vector<std::string>, pieces);
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = std::uniform_int_distribution<int>(1, 12)(random);
        for (int i = 0; i < length; ++i)
            text +=
                pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        const std::string lowered = TextRules::lower_cased(text);
        QCOMPARE(walked(text, 0), lowered);
        for (std::size_t at = 0; at < text.size(); ++at) {
            if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                continue;
            std::string end;
            QCOMPARE(LowerCaseMapping::append_lowered(end, text, at, std::string::npos),
                     text.size());
            QVERIFY2(lowered.ends_with(end), qPrintable(shown(text)));
        }
        for (std::size_t bytes = 0; bytes <= lowered.size() + 1; ++bytes) {
            std::string head = "kept";
            const std::size_t stop = LowerCaseMapping::append_lowered(head, text, 0, bytes);
            QVERIFY(head.starts_with("kept"));
            head.erase(0, 4);
            QVERIFY(lowered.starts_with(head));
            QVERIFY(head.size() >= std::min(bytes, lowered.size()));
            QCOMPARE(stop == text.size(), head.size() == lowered.size());
            std::string tail = "kept";
            LowerCaseMapping::append_lowered_end(tail, text, bytes);
            QCOMPARE(tail,
                     "kept" + lowered.substr(lowered.size() - std::min(bytes, lowered.size())));
        }
    }
}

QTEST_GUILESS_MAIN(TestLowerCaseMapping)
#include "test_lower_case_mapping.moc"
