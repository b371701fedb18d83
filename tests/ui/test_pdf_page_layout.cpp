/*
 * Checks the page layout that PdfPageLayout chooses for a locale: Letter or A4 paper, always
 * upright in the tested locales, with the same margin on all four sides. Locales are passed in
 * explicitly, so the results do not depend on the machine's own settings.
 */
#include "PdfPageLayout.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestPdfPageLayout final : public QObject
{
    Q_OBJECT

private slots:
    void paper_follows_the_locale_data();
    void paper_follows_the_locale();
    void margins_are_kept_on_every_side();
};

void TestPdfPageLayout::paper_follows_the_locale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QPageSize::PageSizeId>("paper");
    QTest::newRow("United States") << u"en_US"_s << QPageSize::Letter;
    // Imperial units, but printed on A4.
    QTest::newRow("United Kingdom") << u"en_GB"_s << QPageSize::A4;
    QTest::newRow("Germany") << u"de_DE"_s << QPageSize::A4;
    QTest::newRow("Japan") << u"ja_JP"_s << QPageSize::A4;
    // No country: metric, as Qt reads it.
    QTest::newRow("C locale") << u"C"_s << QPageSize::A4;
}

void TestPdfPageLayout::paper_follows_the_locale()
{
    QFETCH(QString, locale);
    QFETCH(QPageSize::PageSizeId, paper);
    const QPageLayout layout = PdfPageLayout::for_locale(QLocale(locale));
    QCOMPARE(layout.pageSize().id(), paper);
    QCOMPARE(layout.orientation(), QPageLayout::Portrait);
}

void TestPdfPageLayout::margins_are_kept_on_every_side()
{
    const QPageLayout layout = PdfPageLayout::for_locale(QLocale(u"de_DE"_s));
    QCOMPARE(layout.units(), QPageLayout::Millimeter);
    const QMarginsF margins = layout.margins();
    // Compared in millimetres, which the check of units() above makes sure of.
    for (const qreal margin : {margins.left(), margins.top(), margins.right(), margins.bottom()})
        QCOMPARE(margin, PdfPageLayout::MARGIN_MM);
    // A4 is 210 mm wide, so more than 150 mm of printable width means side margins below 30 mm
    // each.
    QVERIFY(layout.paintRect().width() > 150);
}

QTEST_APPLESS_MAIN(TestPdfPageLayout)
#include "test_pdf_page_layout.moc"
