/*
 * Checks how LatexDelimiters turns \( \) and \[ \] spans into $ and $$ ones. One table of inputs
 * and expected results feeds both tests: the static call converts each row by itself, and a single
 * object then appends every row to one string, so a row added to the table is covered both ways.
 * The table also pins what must stay as it was, such as delimiters without a partner.
 */
#include "LatexDelimiters.h"

#include <QTest>
#include <string>

namespace {

struct Conversion
{
    const char* name;
    const char* text;
    // Expected result, byte for byte. In the row that does not nest, the first \[ pairs with the
    // nearest \], so the inner \[ and the last \] find no partner and stay as text.
    const char* converted;
};

// Raw strings keep the backslashes as the exports hold them.
constexpr Conversion CONVERSIONS[] = {
    {"display", R"(\[x^2\])", "$$x^2$$"},
    {"two inline spans, not one", R"(\(a\) and \(b\))", "$a$ and $b$"},
    {"display over lines", "\\[\na +\nb\n\\]", "$$\na +\nb\n$$"},
    {"inline inside display", R"(\[ \(x\) \])", "$$ $x$ $$"},
    {"display does not nest", R"(\[ a \[ b \] c \])", R"($$ a \[ b $$ c \])"},
    {"unclosed display", R"(\[ a)", R"(\[ a)"},
    {"unclosed after a closed span", R"(\(a\) \(b)", R"($a$ \(b)"},
    {"closing without opening", R"(a \] b \))", R"(a \] b \))"},
    {"empty span", R"(\[\])", "$$$$"},
    {"escaped backslash still opens", R"(\\[x\])", R"(\$$x$$)"},
    {"inline closing inside display is not display", R"(\( a \] b \))", R"($ a \] b $)"},
    {"display spans before inline", R"(\(a \[b\) c\])", R"($a $$b$ c$$)"},
    {"text around stays", "price: 5 \\(x\\) ü", "price: 5 $x$ ü"},
};

} // namespace

class TestLatexDelimiters final : public QObject
{
    Q_OBJECT

private slots:
    void converted_data();
    void converted();
    void one_object_converts_text_after_text();
};

void TestLatexDelimiters::converted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("converted");
    for (const Conversion& conversion : CONVERSIONS)
        QTest::newRow(conversion.name)
            << QByteArray(conversion.text) << QByteArray(conversion.converted);
}

void TestLatexDelimiters::converted()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, converted);
    QCOMPARE(QByteArray::fromStdString(LatexDelimiters::converted(text.toStdString())), converted);
}

// A page converts all its messages with one object, each appended to what
// the page holds: nothing of one text may reach the next.
void TestLatexDelimiters::one_object_converts_text_after_text()
{
    LatexDelimiters delimiters;
    // The string starts with content so that replacing it instead of appending to it would fail
    // the comparison.
    std::string out = "<p>";
    std::string expected = out;
    for (const Conversion& conversion : CONVERSIONS) {
        delimiters.convert_into(conversion.text, out);
        expected += conversion.converted;
    }
    QCOMPARE(QByteArray::fromStdString(out), QByteArray::fromStdString(expected));
}

QTEST_APPLESS_MAIN(TestLatexDelimiters)
#include "test_latex_delimiters.moc"
