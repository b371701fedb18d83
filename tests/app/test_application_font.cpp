/*
 * Tests the choice of the application font twice: with made-up lists of installed families, where
 * each row names the family that must win, and with the families Qt's font database reports on
 * this machine. The second test also ties the two functions together, as the set-up must give the
 * same font as the choice made from that database.
 */
#include <ApplicationFont.h>
#include <QApplication>
#include <QFontDatabase>
#include <QTest>

using namespace Qt::StringLiterals;

class TestApplicationFont final : public QObject
{
    Q_OBJECT

private slots:
    void chooses_by_priority_data();
    void chooses_by_priority();
    void uses_the_font_database();
};

void TestApplicationFont::chooses_by_priority_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("family");

    QTest::newRow("Inter present")
        << QStringList{u"Arial"_s, u"Inter"_s, u"Segoe UI"_s} << u"Inter"_s;
    QTest::newRow("Segoe UI without Inter")
        << QStringList{u"DejaVu Sans"_s, u"Arial"_s, u"Segoe UI"_s} << u"Segoe UI"_s;
    QTest::newRow("inter in the wrong case is passed over")
        << QStringList{u"inter"_s, u"INTER"_s, u"Helvetica Neue"_s} << u"Helvetica Neue"_s;
    // Arial is the fallback here, not a match: "arial" differs in case like the others. The empty
    // list below ends the same way.
    QTest::newRow("only a different case of every entry")
        << QStringList{u"inter"_s, u"segoe ui"_s, u"arial"_s, u"Sans-Serif"_s} << u"Arial"_s;
    QTest::newRow("Arial before sans-serif")
        << QStringList{u"sans-serif"_s, u"Arial"_s} << u"Arial"_s;
    QTest::newRow("only sans-serif")
        << QStringList{u"DejaVu Sans"_s, u"sans-serif"_s} << u"sans-serif"_s;
    QTest::newRow("a longer name is no match")
        << QStringList{u"Inter Display"_s, u"Segoe UI Variable"_s} << u"Arial"_s;
    QTest::newRow("none at all") << QStringList{} << u"Arial"_s;
}

void TestApplicationFont::chooses_by_priority()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, family);

    const QFont font = application_font_for(installed);
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pointSize(), 10);
    QCOMPARE(font.weight(), QFont::Normal);
    // Everything else stays as Qt's default font has it.
    QFont expected;
    expected.setFamily(family);
    expected.setPointSize(10);
    expected.setWeight(QFont::Normal);
    // Comparing whole fonts catches a change to any other attribute, such as italics, which the
    // three checks above would let through.
    QCOMPARE(font, expected);
}

// The installed families come from Qt's font database; the project installs
// Inter, so this machine has it.
void TestApplicationFont::uses_the_font_database()
{
    QCOMPARE(setup_application_font(), application_font_for(QFontDatabase::families()));
    // Checked before the next line, so that a missing font is reported as such and not as a wrong
    // choice.
    QVERIFY2(QFontDatabase::families().contains(u"Inter"_s), "fonts-inter is not installed");
    QCOMPARE(setup_application_font().family(), u"Inter"_s);
}

QTEST_MAIN(TestApplicationFont)
#include "test_application_font.moc"
