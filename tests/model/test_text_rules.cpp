/*
 * Checks the shared text rules: which JSON values count as filled, member lookup, trimming,
 * lower-casing, and counting code points and words. Small tables fix the expected results by
 * example. Lower-casing and word counting are then compared with reference functions built on ICU,
 * over every code point and over random mixtures, because fast paths may go wrong only where
 * particular neighbours meet. Texts are built as UTF-8 bytes and turned into QString for comparing
 * or for messages, mostly through TextRules::to_qstring, which therefore has a test of its own.
 */
#include "TextRules.h"

#include <optional>
#include <QRandomGenerator>
#include <QTest>
#include <RecordFixtures.h>
#include <string>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

using namespace Qt::StringLiterals;

namespace {

// Lower-casing of the whole text by ICU in one call, as the reference.
std::string icu_lower_cased(std::string_view utf8)
{
    // Lower case can take more bytes than the original: U+023A grows from 2 to 3, and gets 2 * 2 +
    // 16 = 20 here. Were the room too small, ICU would report an overflow, which the check below
    // treats as failure.
    std::string out(utf8.size() * 2 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        icu::CaseMap::utf8ToLower("", 0, utf8.data(), static_cast<int32_t>(utf8.size()), out.data(),
                                  static_cast<int32_t>(out.size()), nullptr, status);
    if (U_FAILURE(status)) {
        // Contains capital letters, which lower-cased text should not, so a failed ICU call shows
        // up as a difference instead of passing unnoticed.
        return "<ICU failed>";
    }
    // Cuts off the unused rest of the buffer, whose null characters would otherwise count in the
    // comparison.
    out.resize(static_cast<size_t>(length));
    return out;
}

// How TextRules::lower_cased of `text` differs from ICU, or empty text when
// it does not; `c` names the code point under test, when there is one.
QString difference_from_icu(const std::string& text, std::optional<UChar32> c = std::nullopt)
{
    const std::string expected = icu_lower_cased(text);
    const std::string actual = TextRules::lower_cased(text);
    // Compares bytes, not QStrings, so that ill-formed input is held to the exact bytes too;
    // decoding could turn different bad bytes into the same replacement character.
    if (actual == expected) {
        return {};
    }
    // Pads the number to four hexadecimal digits, so 0x41 is shown as U+0041.
    const QString where = c ? u" of U+%1"_s.arg(*c, 4, 16, QChar(u'0')) : QString();
    // All four texts go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a percent sign and digit inside a tested text could be taken for a marker.
    return u"lower-casing%1 in \"%2\" gave \"%3\", ICU gives \"%4\""_s.arg(
        where, TextRules::to_qstring(text), TextRules::to_qstring(actual),
        TextRules::to_qstring(expected));
}

} // namespace

class TestTextRules final : public QObject
{
    Q_OBJECT

private slots:
    void is_filled_data();
    void is_filled();
    void absent_value_is_not_filled();
    void member();
    // Qt Test finds a table by the test's name, so two tests that share their cases each need a
    // `_data` slot that forwards to the common one.
    void trimmed_utf8_data() { trimmed_data(); }
    void trimmed_utf8();
    void trimmed_qstring_data() { trimmed_data(); }
    void trimmed_qstring();
    void lower_cased_data();
    void lower_cased();
    void lower_cased_into_data() { lower_cased_data(); }
    void lower_cased_into();
    void lower_cased_matches_icu_on_mixed_text();
    void lower_cased_matches_icu_for_every_code_point();
    void final_sigma_matches_icu_beside_every_code_point();
    void to_qstring_keeps_leading_feff();
    void code_point_length_data();
    void code_point_length();
    void word_count_data();
    void word_count();
    void word_count_parts_at_every_white_space_code_point();
    void word_count_matches_a_plain_count_on_long_mixed_text();

private:
    // The same cases for both forms of text.
    static void trimmed_data();
};

void TestTextRules::is_filled_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("filled");

    QTest::newRow("null") << "null"_ba << false;
    QTest::newRow("false") << "false"_ba << false;
    QTest::newRow("true") << "true"_ba << true;
    QTest::newRow("integer zero") << "0"_ba << false;
    // Negative zero compares equal to zero, so the sign must not make it count as filled.
    QTest::newRow("negative zero") << "-0.0"_ba << false;
    QTest::newRow("fraction zero") << "0.0"_ba << false;
    QTest::newRow("integer one") << "1"_ba << true;
    QTest::newRow("negative") << "-3"_ba << true;
    QTest::newRow("small fraction") << "0.001"_ba << true;
    // This is 2^64 - 1, beyond the range of a signed 64-bit integer, so it has to be recognised as
    // non-zero without being squeezed into one.
    QTest::newRow("huge unsigned") << "18446744073709551615"_ba << true;
    QTest::newRow("empty text") << "\"\""_ba << false;
    // Only text of length zero is unfilled. Neither blanks nor the digit 0 in the next row are
    // interpreted.
    QTest::newRow("blank text") << "\" \""_ba << true;
    QTest::newRow("text zero") << "\"0\""_ba << true;
    QTest::newRow("empty array") << "[]"_ba << false;
    // Arrays and objects are judged by whether they have any entries, not by what the entries
    // hold.
    QTest::newRow("array of null") << "[null]"_ba << true;
    QTest::newRow("empty object") << "{}"_ba << false;
    QTest::newRow("object") << R"({"a":null})"_ba << true;
}

void TestTextRules::is_filled()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, filled);
    const ConversationRecord value = record_fixtures::record(json);
    QCOMPARE(TextRules::is_filled(value.value()), filled);
}

void TestTextRules::absent_value_is_not_filled()
{
    QVERIFY(!TextRules::is_filled(RecordView()));
}

void TestTextRules::member()
{
    const ConversationRecord object =
        record_fixtures::record(std::string_view(R"({"a": 1, "b": null})"));
    const ConversationRecord array = record_fixtures::record(std::string_view(R"([{"a": 1}])"));
    const ConversationRecord text = record_fixtures::record(std::string_view(R"("a")"));

    QVERIFY(TextRules::member(object.value(), "a"));
    QCOMPARE(TextRules::member(object.value(), "a").if_int64(), std::optional<std::int64_t>(1));
    // A member that is present with the value null gives a view that tests as true and is null,
    // while a missing member gives one that tests as false. Callers can tell the two apart.
    QVERIFY(TextRules::member(object.value(), "b"));
    QVERIFY(TextRules::member(object.value(), "b").is_null());
    QVERIFY(!TextRules::member(object.value(), "A"));
    QVERIFY(!TextRules::member(object.value(), "c"));
    // The object inside the array has an "a", but the lookup does not go into elements. Likewise
    // the text "a" in the next check is not a key.
    QVERIFY(!TextRules::member(array.value(), "a"));
    QVERIFY(!TextRules::member(text.value(), "a"));
    QVERIFY(!TextRules::member(RecordView(), "a"));
}

void TestTextRules::trimmed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blanks only") << u" \t\r\n "_s << QString();
    QTest::newRow("around") << u"  Hi there \n"_s << u"Hi there"_s;
    QTest::newRow("inner white space kept") << u"\ta  b\n\nc "_s << u"a  b\n\nc"_s;
    QTest::newRow("vertical tab and form feed") << u"\v\fx\v\f"_s << u"x"_s;
    // U+001C to U+001F lack Unicode's White_Space property but are trimmed all the same. The
    // reference for word counting further down makes the same addition.
    QTest::newRow("information separators") << u"\u001C\u001D\u001Ex\u001F"_s << u"x"_s;
    // Both characters take two bytes in UTF-8, so the UTF-8 form of trimming has to recognise
    // whole sequences at either end and not single bytes.
    QTest::newRow("next line and no-break space") << u"\u0085\u00A0x\u00A0\u0085"_s << u"x"_s;
    QTest::newRow("ideographic space and em space") << u"\u3000\u2003\u65E5\u3000"_s << u"\u65E5"_s;
    QTest::newRow("line and paragraph separators") << u"\u2028x\u2029"_s << u"x"_s;
    QTest::newRow("ogham space mark") << u"\u1680x"_s << u"x"_s;
    // Not White_Space: these stay.
    QTest::newRow("zero width space stays") << u"\u200Bx\u200B"_s << u"\u200Bx\u200B"_s;
    QTest::newRow("byte order mark stays") << u"\uFEFFx"_s << u"\uFEFFx"_s;
    QTest::newRow("other controls stay") << u"\u0001x\u007F"_s << u"\u0001x\u007F"_s;
    // In UTF-16 the emoji is a surrogate pair, in UTF-8 four bytes; trimming must stop at its
    // outer edge and leave it whole.
    QTest::newRow("emoji around blanks")
        << u" \U0001F600 x \U0001F600 "_s << u"\U0001F600 x \U0001F600"_s;
    QTest::newRow("greek") << u"\u00A0\u039F\u0394\u039F\u03A3 "_s << u"\u039F\u0394\u039F\u03A3"_s;
}

void TestTextRules::trimmed_utf8()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), static_cast<size_t>(utf8.size()));
    const std::string_view result = TextRules::trimmed(view);
    QCOMPARE(TextRules::to_qstring(result), expected);
    // A view into the text given, not a copy.
    if (!result.empty()) {
        // Empty results are exempt, since the test does not fix where the pointer of an empty view
        // has to stand.
        QVERIFY(result.data() >= view.data() &&
                result.data() + result.size() <= view.data() + view.size());
    }
}

void TestTextRules::trimmed_qstring()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TextRules::trimmed(text), expected);
}

void TestTextRules::lower_cased_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("ascii") << u"Hello, WORLD 42!"_s << u"hello, world 42!"_s;
    // Capital sigma U+03A3 becomes the final form U+03C2 when a letter comes before it and none
    // after, and U+03C3 otherwise. Case-ignorable characters in between are skipped in both
    // directions.
    QTest::newRow("greek final sigma")
        << u"\u039F\u0394\u039F\u03A3"_s << u"\u03BF\u03B4\u03BF\u03C2"_s;
    QTest::newRow("greek final sigma before full stop")
        << u"\u039F\u0394\u039F\u03A3."_s << u"\u03BF\u03B4\u03BF\u03C2."_s;
    QTest::newRow("greek final sigma before space and word")
        << u"\u039F\u0394\u039F\u03A3 \u039A\u0391\u039B\u0397"_s
        << u"\u03BF\u03B4\u03BF\u03C2 \u03BA\u03B1\u03BB\u03B7"_s;
    // Nothing comes before the sigma, so it does not end a word and takes the ordinary form.
    QTest::newRow("sigma alone") << u"\u03A3"_s << u"\u03C3"_s;
    QTest::newRow("sigma alone between spaces") << u"a \u03A3 b"_s << u"a \u03C3 b"_s;
    QTest::newRow("sigma between letters") << u"\u039F\u03A3\u039F"_s << u"\u03BF\u03C3\u03BF"_s;
    // "." and "'" are case-ignorable: the sigma still has a letter after them.
    QTest::newRow("sigma before ignorable then letter")
        << u"\u0391\u03A3.\u0391"_s << u"\u03B1\u03C3.\u03B1"_s;
    // Looking back, the apostrophe is skipped and the alpha found; nothing follows, so the sigma
    // is final.
    QTest::newRow("sigma after letter and apostrophe") << u"\u0391'\u03A3"_s << u"\u03B1'\u03C2"_s;
    QTest::newRow("sigma before apostrophe and latin letter")
        << u"\u0391\u03A3'a"_s << u"\u03B1\u03C3'a"_s;
    // Any cased letter gives context, not just Greek ones: the Latin A before the sigma makes it
    // final, and in the next row the Latin A after it prevents that.
    QTest::newRow("sigma after latin letter") << u"A\u03A3"_s << u"a\u03C2"_s;
    QTest::newRow("sigma before latin letter") << u"\u0391\u03A3A"_s << u"\u03B1\u03C3a"_s;
    QTest::newRow("sigma after digit") << u"1\u03A3"_s << u"1\u03C3"_s;
    // The colon is skipped like the full stop, but the digit behind it is not a letter, so the
    // sigma stays final.
    QTest::newRow("sigma before colon and digit") << u"\u0391\u03A3:1"_s << u"\u03B1\u03C2:1"_s;
    QTest::newRow("german sharp s stays")
        << u"STRA\u00DFE Stra\u00DFe"_s << u"stra\u00DFe stra\u00DFe"_s;
    // The result is shorter than the input, two bytes of UTF-8 for three, so output positions
    // can't be taken from input positions.
    QTest::newRow("capital sharp s") << u"\u1E9E"_s << u"\u00DF"_s;
    QTest::newRow("turkish dotted capital i") << u"\u0130stanbul"_s << u"i\u0307stanbul"_s;
    QTest::newRow("turkish dotless small i stays") << u"\u0131I"_s << u"\u0131i"_s;
    QTest::newRow("cyrillic") << u"\u041F\u0420\u0418\u0412\u0415\u0422"_s
                              << u"\u043F\u0440\u0438\u0432\u0435\u0442"_s;
    QTest::newRow("emoji and cjk unchanged")
        << u"\U0001F600\u65E5\u672C"_s << u"\U0001F600\u65E5\u672C"_s;
    QTest::newRow("deseret outside the BMP") << u"\U00010400"_s << u"\U00010428"_s;
    QTest::newRow("mixed ascii and non-ascii")
        << u"The \u00C9COLE and the CAF\u00C9, 100% \u00DCBER"_s
        << u"the \u00E9cole and the caf\u00E9, 100% \u00FCber"_s;
}

void TestTextRules::lower_cased()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QByteArray utf8 = text.toUtf8();
    const std::string result =
        TextRules::lower_cased({utf8.constData(), static_cast<size_t>(utf8.size())});
    QCOMPARE(TextRules::to_qstring(result), expected);
}

// The text already in the string stays and gives no context: after a Greek
// letter, a sigma alone is still not a final one. A reused string keeps
// nothing of its former content.
void TestTextRules::lower_cased_into()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QByteArray utf8 = text.toUtf8();
    const std::string_view input(utf8.constData(), static_cast<size_t>(utf8.size()));
    // The capitals of the prefix must survive, which shows that only the new text is lower-cased.
    // It ends in a capital alpha, so in the "sigma alone" row a result of U+03C2 instead of U+03C3
    // would betray that the alpha was used as context.
    const std::string prefix = "ABC \xCE\x91";

    std::string out = prefix;
    TextRules::lower_cased_into(out, input);
    QCOMPARE(TextRules::to_qstring(out), TextRules::to_qstring(prefix) + expected);

    // Fills a long buffer and clears it; clearing usually keeps the memory, so old characters may
    // still lie behind the end. A wrong final length would bring them back into the result.
    out.assign(4096, 'X');
    out.clear();
    TextRules::lower_cased_into(out, input);
    QCOMPARE(TextRules::to_qstring(out), expected);
}

// The fast path cuts the text into pieces; every cut must leave the result
// exactly as ICU gives it for the whole text.
void TestTextRules::lower_cased_matches_icu_on_mixed_text()
{
    // Letters, case-ignorable and other ASCII, Greek sigmas, characters
    // whose lower case is longer or shorter in UTF-8, and ill-formed bytes.
    const std::vector<std::string_view> pieces{
        "A",
        "a",
        "Z",
        "HELLO",
        "world",
        " ",
        ".",
        "'",
        ":",
        "^",
        "`",
        "-",
        "1",
        "\n",
        "\t",
        "_",
        ",",
        "\xCE\xA3" /* capital sigma */,
        "\xCF\x83" /* small sigma */,
        "\xCE\x91" /* capital alpha */,
        "\xC3\x9F" /* sharp s */,
        "\xC4\xB0" /* capital I with dot */,
        "\xC3\x89" /* capital E acute */,
        "\xCC\x81" /* combining acute */,
        "\xE2\x80\x8B" /* zero width space */,
        "\xC2\xAD" /* soft hyphen */,
        "\xE6\x97\xA5" /* CJK */,
        "\xF0\x9F\x98\x80" /* emoji */,
        "\xF0\x90\x90\x80" /* Deseret capital */,
        "\xCE\x87" /* Greek ano teleia */,
        "\xE1\xBE\xBC" /* alpha with prosgegrammeni */,
        "\xE2\x84\xAA" /* Kelvin sign */,
        "\xC8\xBA" /* A with stroke, lower case takes 3 bytes */,
        "\xE1\xBA\x9E" /* capital sharp s */,
        "\xFF" /* ill-formed */,
        "\xCE" /* truncated */,
        "\xED\xA0\x80" /* surrogate */};
    // A fixed seed gives the same texts on each run, so a failure can be reproduced.
    QRandomGenerator random(20240305);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // The upper bound is exclusive, so a text has 1 to 39 pieces. None of the pieces starts
        // with a continuation byte, so the truncated one stays ill-formed whatever follows it.
        const int count = random.bounded(1, 40);
        for (int i = 0; i < count; ++i) {
            text += pieces[static_cast<size_t>(random.bounded(static_cast<int>(pieces.size())))];
        }
        const QString difference = difference_from_icu(text);
        if (!difference.isEmpty()) {
            // QFAIL leaves the test function, so the first difference ends the run and is the one
            // reported.
            QFAIL(qPrintable(difference));
        }
    }
}

void TestTextRules::to_qstring_keeps_leading_feff()
{
    // QString::fromUtf8 takes a leading EF BB BF for a byte order mark and drops it. Here it has
    // to survive as U+FEFF, or the comparisons made through to_qstring would hide its loss.
    QCOMPARE(TextRules::to_qstring("\xEF\xBB\xBFx"), u"\uFEFFx"_s);
    QCOMPARE(TextRules::to_qstring("\xEF\xBB\xBF"), u"\uFEFF"_s);
    QCOMPARE(TextRules::to_qstring(""), QString());
}

// Each code point alone, and between two letters so that any rule looking at
// its neighbours would show.
void TestTextRules::lower_cased_matches_icu_for_every_code_point()
{
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no well-formed UTF-8, and U8_APPEND_UNSAFE does not check for them.
        if (U_IS_SURROGATE(c)) {
            continue;
        }
        char encoded[4];
        // The macro writes at this index and moves it on, so it has to start at 0 and afterwards
        // holds the number of bytes, at most 4.
        int32_t length = 0;
        U8_APPEND_UNSAFE(encoded, length, c);
        // The explicit length matters for U+0000: read as a C string, the buffer would give empty
        // text instead of one null byte.
        const std::string alone(encoded, static_cast<size_t>(length));
        const std::string between = "A" + alone + "\xCE\x91";
        for (const std::string& text : {alone, between}) {
            const QString difference = difference_from_icu(text, c);
            if (!difference.isEmpty()) {
                QFAIL(qPrintable(difference));
            }
        }
    }
}

// The final-sigma rule passes over case-ignorable characters and stops at any
// other; each code point between a sigma and a letter, on either side, shows
// on which side of that line it falls.
void TestTextRules::final_sigma_matches_icu_beside_every_code_point()
{
    const std::string letter = "\xCE\x91"; // capital alpha
    const std::string sigma = "\xCE\xA3";
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c)) {
            continue;
        }
        char encoded[4];
        int32_t length = 0;
        U8_APPEND_UNSAFE(encoded, length, c);
        const std::string code_point(encoded, static_cast<size_t>(length));
        // Three texts tell the kinds apart. With a full stop, letter + stop + sigma ends in a
        // final sigma, and letter + sigma + stop + letter has an ordinary one. With a space, which
        // is not skipped, the two results are swapped. The first text shows whether the code point
        // itself counts as a letter before the sigma.
        for (const std::string& text : {code_point + sigma, letter + code_point + sigma,
                                        letter + sigma + code_point + letter}) {
            const QString difference = difference_from_icu(text, c);
            if (!difference.isEmpty()) {
                QFAIL(qPrintable(difference));
            }
        }
    }
}

void TestTextRules::code_point_length_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("length");

    QTest::newRow("empty") << QString() << qsizetype(0);
    QTest::newRow("ascii") << u"abc"_s << qsizetype(3);
    QTest::newRow("two-byte") << u"\u00DF\u00E9"_s << qsizetype(2);
    QTest::newRow("three-byte") << u"\u65E5\u672C"_s << qsizetype(2);
    // One code point, though it takes four bytes in UTF-8 and two units in UTF-16; neither of
    // those counts may leak into the result.
    QTest::newRow("emoji is one") << u"\U0001F600"_s << qsizetype(1);
    // The pair is displayed as a single character, but code points are counted, not visible
    // characters.
    QTest::newRow("combining mark counts") << u"e\u0301"_s << qsizetype(2);
}

void TestTextRules::code_point_length()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, length);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(TextRules::code_point_length({utf8.constData(), static_cast<size_t>(utf8.size())}),
             length);
}

void TestTextRules::word_count_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("words");

    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("white space only") << QByteArray(" \t\r\n") << 0;
    QTest::newRow("one word, spaces around") << QByteArray("  word  ") << 1;
    QTest::newRow("runs of spaces count once") << QByteArray("a  b\t\tc\n\nd") << 4;
    QTest::newRow("punctuation is part of a word") << QByteArray("Hello, world!") << 2;
    // The literal is split because a hexadecimal escape takes in all the hex digits after it:
    // written in one piece, \x1C followed by b would be read as a single, larger number.
    QTest::newRow("information separators part words") << QByteArray("a\x1C"
                                                                     "b\x1F"
                                                                     "c")
                                                       << 3;
    QTest::newRow("no-break space parts words") << QByteArray("a\xC2\xA0"
                                                              "b")
                                                << 2;
    // The three bytes E3 80 80 in the middle are U+3000, so there are two words; the next row has
    // no such character between its ideographs and counts as one.
    QTest::newRow("ideographic space parts words")
        << QByteArray("\xE6\x97\xA5\xE3\x80\x80\xE6\x9C\xAC") << 2;
    QTest::newRow("text without spaces is one run")
        << QByteArray("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E") << 1;
    QTest::newRow("emoji between spaces") << QByteArray("hi \xF0\x9F\x99\x82 there") << 3;
    // The two bad bytes are not white space, so between spaces they form a word of their own: "a",
    // the bytes and "b" make three.
    QTest::newRow("bytes that are not UTF-8 belong to a word") << QByteArray("a \xFF\xFE b") << 3;
}

void TestTextRules::word_count()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, words);
    QCOMPARE(TextRules::word_count({utf8.constData(), static_cast<size_t>(utf8.size())}),
             static_cast<std::size_t>(words));
}

namespace {

bool reference_white_space(UChar32 c)
{
    return (c >= 0x1C && c <= 0x1F) || u_isUWhiteSpace(c);
}

// Words counted one code point at a time with ICU, the way trimming tells
// white space.
std::size_t reference_word_count(const std::string& text)
{
    std::size_t words = 0;
    // A word is counted at its first character, the one after a space. Starting as if a space had
    // gone before lets a word at the very beginning count: for "a b", the a adds one, the space
    // none, the b one more, giving 2.
    bool after_space = true;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        // Moves `i` past the character and sets `c` to a negative value for ill-formed bytes. At
        // least one byte is passed each time, so the loop ends.
        U8_NEXT(text.data(), i, length, c);
        // The sign is tested first so that an ill-formed sequence counts as part of a word and its
        // negative value is not looked up.
        const bool space = c >= 0 && reference_white_space(c);
        words += !space && after_space;
        after_space = space;
    }
    return words;
}

// Expects a code point that is not a surrogate, since the macro checks nothing; the caller below
// skips those.
std::string encoded(UChar32 c)
{
    char bytes[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    return std::string(bytes, static_cast<size_t>(length));
}

} // namespace

// Between two letters, a white space character makes two words of one.
void TestTextRules::word_count_parts_at_every_white_space_code_point()
{
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c))
            continue;
        const std::string text = "a" + encoded(c) + "b";
        // Any other character joins the two letters into one word, controls and punctuation
        // included.
        const std::size_t expected = reference_white_space(c) ? 2 : 1;
        if (TextRules::word_count(text) != expected)
            QFAIL(qPrintable(u"U+%1 between two letters"_s.arg(c, 4, 16, QChar(u'0'))));
    }
}

// Long texts of words, every kind of white space and non-ASCII letters, cut
// at every length, so that runs of ASCII of every alignment meet characters
// of every size.
void TestTextRules::word_count_matches_a_plain_count_on_long_mixed_text()
{
    const std::vector<std::string> pieces = {"word",
                                             " ",
                                             "  ",
                                             "\t",
                                             "\n",
                                             "\x1E",
                                             "caf\xC3\xA9",
                                             "\xC2\xA0",
                                             "\xE3\x80\x80",
                                             "\xE6\x97\xA5\xE6\x9C\xAC",
                                             "\xF0\x9F\x99\x82",
                                             "x",
                                             "\xE2\x80\xA8",
                                             "\xFF",
                                             "0123456789abcdef",
                                             "\x01"};
    QRandomGenerator random(24);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        // The longest piece has 16 bytes, so a finished text has between 200 and 215.
        while (text.size() < 200)
            text += pieces[random.bounded(static_cast<quint32>(pieces.size()))];
        // The cut moves on by 7 bytes, so it also lands inside multi-byte characters. The broken
        // end is then ill-formed, and both counts have to treat it as part of a word. As 7 is odd,
        // the lengths run through all remainders of 8, which varies how many bytes are left over
        // at the end.
        for (std::size_t cut = 0; cut <= text.size(); cut += 7) {
            const std::string part = text.substr(0, cut);
            if (TextRules::word_count(part) != reference_word_count(part))
                QFAIL(qPrintable(u"round %1, first %2 bytes"_s.arg(round).arg(cut)));
        }
    }
}

QTEST_GUILESS_MAIN(TestTextRules)
#include "test_text_rules.moc"
