/*
 * Holds UnicodeQueryFinder against a slow but plain reference: lower-case the whole text, then
 * look for the lowered query in it byte by byte. The finder gets the text as it was written and
 * must give the same answer. Three tests do this with named rows, with nearly the whole range of
 * code points, and with random texts. A query has to be lower-cased already and accepted by
 * can_find before a finder is built from it.
 */
#include <QString>
#include <QTest>
#include <random>
#include <string>
#include <TextRules.h>
#include <UnicodeQueryFinder.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The code point must not be a surrogate, which has no UTF-8 form of its own; the loop over all
// characters skips that range first.
std::string utf8_of(char32_t c)
{
    return QString::fromUcs4(&c, 1).toStdString();
}

// What the search found before the finder: the lowered query as a plain
// substring of the lower-cased text.
bool occurs_in_lowered(std::string_view text, std::string_view lowered_query)
{
    // Lower-casing the text as a whole matters, since the form of a sigma depends on its
    // neighbours.
    return TextRules::lower_cased(text).find(lowered_query) != std::string::npos;
}

// Used in failure messages only. Ill-formed bytes turn into U+FFFD here, so two different texts
// can look alike in the output.
QString shown(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name and "_data" at its end; the test
// without such a slot runs once.
class TestUnicodeQueryFinder final : public QObject
{
    Q_OBJECT

private slots:
    void finds_what_the_lowered_text_holds_data();
    void finds_what_the_lowered_text_holds();
    void every_character_is_found_by_its_lower_case();
    void agrees_with_the_lowered_text_on_mixed_texts_data();
    void agrees_with_the_lowered_text_on_mixed_texts();
};

void TestUnicodeQueryFinder::finds_what_the_lowered_text_holds_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("lowered_query");
    QTest::addColumn<bool>("found");

    QTest::newRow("capital umlaut")
        << std::string("Der \u00c4RGER") << std::string("\u00e4rger") << true;
    QTest::newRow("ASCII on both sides of the letter")
        << std::string("ZZQQXX\u00c4Y") << std::string("zzqqxx\u00e4y") << true;
    // The mismatch is in the last ASCII letter before the umlaut, so a hit on the umlaut alone is
    // not enough.
    QTest::newRow("one ASCII letter off")
        << std::string("ZZQQXY\u00c4") << std::string("zzqqxx\u00e4") << false;
    // The text is two bytes, C3 84, and the query C3 A4: same lead byte, and no ASCII on either
    // side to compare.
    QTest::newRow("the query at the very start and end")
        << std::string("\u00c4") << std::string("\u00e4") << true;
    // Lower-casing is not case folding.
    QTest::newRow("sharp s is not ss")
        << std::string("STRASSE") << std::string("stra\u00dfe") << false;
    // The sharp s is already small and must come through unchanged while the ASCII around it is
    // lowered.
    QTest::newRow("sharp s stays")
        << std::string("STRA\u00dfE") << std::string("stra\u00dfe") << true;
    QTest::newRow("capital sharp s lower-cases to sharp s")
        << std::string("STRA\u1e9eE") << std::string("stra\u00dfe") << true;
    // U+0130 lower-cases to "i" and U+0307: the text grows by a byte.
    QTest::newRow("capital I with dot")
        << std::string("\u0130STANBUL") << std::string("i\u0307stanbul") << true;
    // The lowered text is "i" and U+0307, so this hit starts in the middle of what one character
    // turned into.
    QTest::newRow("the dot of capital I with dot alone")
        << std::string("\u0130") << std::string("\u0307") << true;
    QTest::newRow("a query that begins on the dot")
        << std::string("A\u0130B") << std::string("\u0307b") << true;
    // The lowered text is U+00F6, "i", U+0307: the hit ends before the dot, with part of the last
    // character left over.
    QTest::newRow("a query that ends on the i of capital I with dot")
        << std::string("\u00d6\u0130") << std::string("\u00f6i") << true;
    // The dot stands between "i" and "x" in the lowered text, which breaks the match.
    QTest::newRow("capital I with dot is no plain i")
        << std::string("\u00d6\u0130X") << std::string("\u00f6ix") << false;
    QTest::newRow("dotless i stays") << std::string("\u0131I") << std::string("\u0131i") << true;
    QTest::newRow("I is no dotless i") << std::string("I") << std::string("\u0131") << false;
    // U+212A KELVIN SIGN lower-cases to an ASCII "k": the text shrinks.
    QTest::newRow("Kelvin sign before the letter")
        << std::string("\u212a\u00c4") << std::string("k\u00e4") << true;
    // Three bytes of text, E2 84 AA, answer to the single byte "k", and the comparison has to go
    // on correctly at the "!".
    QTest::newRow("Kelvin sign after the letter")
        << std::string("\u00c4\u212a!") << std::string("\u00e4k!") << true;
    QTest::newRow("ohm sign") << std::string("5 \u2126") << std::string("5 \u03c9") << true;
    QTest::newRow("angstrom sign") << std::string("\u212b") << std::string("\u00e5") << true;
    // Σ lower-cases to ς after a cased letter with none after it, passing
    // over case-ignorable characters (the apostrophe, U+0301); else to σ.
    QTest::newRow("final sigma at a word end")
        << std::string("\u039f\u0394\u039f\u03a3 \u039a") << std::string("\u03bf\u03c2 ") << true;
    // The last letter lowers to U+03C2, so the text holds no U+03C3 at all.
    QTest::newRow("small sigma is not found at a word end")
        << std::string("\u039f\u0394\u039f\u03a3") << std::string("\u03c3") << false;
    // The alpha that follows makes the sigma an inner one, U+03C3.
    QTest::newRow("final sigma is not found inside a word")
        << std::string("\u039f\u0394\u039f\u03a3\u0391") << std::string("\u03c2") << false;
    QTest::newRow("small sigma inside a word")
        << std::string("\u039f\u0394\u039f\u03a3\u0391") << std::string("\u03c3\u03b1") << true;
    QTest::newRow("capital sigma alone is small sigma")
        << std::string("\u03a3") << std::string("\u03c3") << true;
    QTest::newRow("final sigma after a case-ignorable apostrophe")
        << std::string("\u0391'\u03a3") << std::string("\u03c2") << true;
    QTest::newRow("final sigma before a combining mark and the end")
        << std::string("\u0391\u03a3\u0301") << std::string("\u03c2\u0301") << true;
    // The mark is passed over in looking ahead, and the alpha behind it keeps the sigma small.
    QTest::newRow("small sigma before a mark and a letter")
        << std::string("\u0391\u03a3\u0301\u0391") << std::string("\u03c3\u0301") << true;
    // U+03C3 is lower case already and stays as it is even at a word end; the rule for final sigma
    // applies to the capital only.
    QTest::newRow("final sigma typed meets no small sigma")
        << std::string("\u03b1\u03c3") << std::string("\u03c2") << false;
    QTest::newRow("a final sigma of the text meets final sigma")
        << std::string("\u03b1\u03c2") << std::string("\u03c2") << true;
    // The byte FF is not case-ignorable, so it cuts the sigma off from the alpha before it.
    QTest::newRow("sigma after ill-formed bytes is small")
        << std::string("\u0391\xFF\u03a3") << std::string("\u03c3") << true;
    // Nothing is composed or decomposed.
    QTest::newRow("e with a combining acute is no precomposed e acute")
        << std::string("Cafe\u0301") << std::string("caf\u00e9") << false;
    QTest::newRow("combining acute after a capital E")
        << std::string("CAFE\u0301") << std::string("cafe\u0301") << true;
    QTest::newRow("emoji and a capital letter")
        << std::string("OK \U0001F642 \u00c4") << std::string("\U0001f642 \u00e4") << true;
    QTest::newRow("emoji alone") << std::string("\U0001F680\U0001F642") << std::string("\U0001f642")
                                 << true;
    QTest::newRow("replacement character of a repaired surrogate")
        << std::string("A\uFFFD\u00c4") << std::string("a\ufffd\u00e4") << true;
    // The first C3 has no continuation byte; the second C3 and 84 form the capital umlaut, so
    // reading must resume right after the stray byte.
    QTest::newRow("ill-formed lead byte before a letter")
        << std::string("\xC3\xC3\x84") << std::string("\u00e4") << true;
    // E2 84 begins a three-byte character, but the third byte never comes; C3 has to be taken as a
    // new start.
    QTest::newRow("cut-off character before a letter")
        << std::string("\xE2\x84\u00c4") << std::string("\u00e4") << true;
    QTest::newRow("Cherokee capital to small")
        << std::string("\u13a0") << std::string("\uab70") << true;
    QTest::newRow("four-byte capital letter")
        << std::string("\U00010400x") << std::string("\U00010428x") << true;
    QTest::newRow("Georgian Mtavruli") << std::string("\u1c90") << std::string("\u10d0") << true;
    QTest::newRow("title-case digraph") << std::string("\u01c5") << std::string("\u01c6") << true;
    QTest::newRow("CJK") << std::string("\u6771\u4eac TOKYO") << std::string("\u4eac tokyo")
                         << true;
}

// Named rows for the characters whose lower case is not a plain
// one-for-one swap; each is also checked against the lower-cased text.
void TestUnicodeQueryFinder::finds_what_the_lowered_text_holds()
{
    QFETCH(std::string, text);
    QFETCH(std::string, lowered_query);
    QFETCH(bool, found);
    // The row itself is checked against the reference first, so a wrong expectation is told apart
    // from a wrong finder.
    QCOMPARE(occurs_in_lowered(text, lowered_query), found);
    QVERIFY(UnicodeQueryFinder::can_find(lowered_query));
    QCOMPARE(UnicodeQueryFinder(lowered_query).find_in(text), found);
    // The same within a longer text, where the scan goes sixteen bytes at a
    // time and the hit may fall on a block's edge.
    for (std::size_t padding = 0; padding < 20; ++padding) {
        // Paddings 0 to 19 put the text at every offset within sixteen bytes. A dash is neither a
        // letter nor case-ignorable, so it changes no sigma; a letter in its place could.
        const std::string padded = std::string(padding, '-') + text + std::string(20, '-');
        QCOMPARE(UnicodeQueryFinder(lowered_query).find_in(padded), found);
    }
}

// Each character is found by the lower case of itself between ASCII letters
// (the letters make the query take the finder's comparisons on both sides).
void TestUnicodeQueryFinder::every_character_is_found_by_its_lower_case()
{
    // Counts the characters really searched for, so that a can_find that refuses too much cannot
    // let the loop pass empty.
    int tested = 0;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Lowering the three characters together takes in the context: capital sigma between "A"
        // and "b" gives U+03C3.
        const std::string text = "A" + utf8_of(c) + "b";
        const std::string lowered = TextRules::lower_cased(text);
        if (!UnicodeQueryFinder::can_find(lowered))
            continue; // only the Kelvin sign lower-cases to ASCII
        ++tested;
        if (!UnicodeQueryFinder(lowered).find_in(text))
            QFAIL(qPrintable(u"U+%1 not found by its lower case"_s.arg(static_cast<uint>(c), 4, 16,
                                                                       QChar(u'0'))));
    }
    // Of 1,114,112 code points, 128 ASCII ones and 2,048 surrogates are left out, which leaves
    // 1,111,936 before can_find has its say.
    QVERIFY(tested > 1'000'000);
}

void TestUnicodeQueryFinder::agrees_with_the_lowered_text_on_mixed_texts_data()
{
    QTest::addColumn<std::vector<std::string>>("pieces");
    QTest::newRow("Latin and Greek") << std::vector<std::string>{
        "a",      "A",      "s",      " ",      "\u00e4", "\u00c4", "\u03a3",
        "\u03c3", "\u03c2", "\u0391", "\u03b1", "'",      "\u00df", "\u1e9e"};
    // Lengths change both ways: U+023A grows from two bytes to three as U+2C65, U+2126 shrinks
    // from three to two.
    QTest::newRow("length-changing characters") << std::vector<std::string>{
        "i",      "I",      "\u0130", "\u0307", "\u0131", "k",      "K",      "\u212a",
        "\u2126", "\u03c9", "\u00e5", "\u212b", "\u023a", "\u2c65", "\u00c4", " "};
    // The lone pieces C3 and 84 form a capital umlaut when they land side by side, and stay
    // ill-formed otherwise.
    QTest::newRow("marks, emoji, repaired and ill-formed text") << std::vector<std::string>{
        "e",        "E",      "\u0301", "\u00e9", "\U0001F642", "\uFFFD",     "\xC3",      "\x84",
        "\xE2\x84", "\u6771", "\u00c4", "x",      " ",          "\U00010400", "\U00010428"};
}

// Random texts of tricky pieces, long enough for the sixteen-byte scan, and
// queries cut from their own lower case (hits) or made up (mostly misses).
void TestUnicodeQueryFinder::agrees_with_the_lowered_text_on_mixed_texts()
{
    QFETCH(std::vector<std::string>, pieces);
    // The fixed seed makes a failure come back on the next run with the same standard library.
    std::mt19937 random(23);
    // Gives an index from 0 to count - 1. The count must be at least 1, since 0 would wrap around
    // to a huge upper limit.
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    int hits = 0;
    int queries = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const std::size_t length = 1 + pick(60);
        for (std::size_t i = 0; i < length; ++i)
            text += pieces[pick(pieces.size())];
        const std::string lowered = TextRules::lower_cased(text);
        for (int q = 0; q < 30; ++q) {
            std::string query;
            if (q % 2 == 0) {
                // The cut is made at bytes, not characters, so a query may begin or end inside a
                // character. Near the end substr returns fewer bytes than asked for.
                const std::size_t at = pick(lowered.size());
                query = lowered.substr(at, 1 + pick(12));
            } else {
                for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i)
                    query += pieces[pick(pieces.size())];
                // A made-up query is lowered on its own, so its sigmas may differ from those in
                // the text; the expected answer takes that into account.
                query = TextRules::lower_cased(query);
            }
            if (!UnicodeQueryFinder::can_find(query))
                continue;
            const bool expected = lowered.find(query) != std::string::npos;
            ++queries;
            hits += expected;
            if (UnicodeQueryFinder(query).find_in(text) != expected)
                QFAIL(qPrintable(u"query \"%1\" in \"%2\""_s.arg(shown(query), shown(text))));
        }
    }
    // Both outcomes need a fair share, or a finder with one fixed answer could nearly pass. With
    // all 12,000 queries used, hits must lie between 2,400 and 9,600; with none used this line
    // fails.
    QVERIFY(hits > queries / 5);
    QVERIFY(hits < queries * 4 / 5);
}

QTEST_GUILESS_MAIN(TestUnicodeQueryFinder)
#include "test_unicode_query_finder.moc"
