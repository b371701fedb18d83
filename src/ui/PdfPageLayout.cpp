/*
 * Turns a locale's measurement system into a complete page layout, keeping no state.
 */
#include "PdfPageLayout.h"

#include <QMarginsF>
#include <QPageSize>

QPageLayout PdfPageLayout::for_locale(const QLocale& locale)
{
    const QPageSize::PageSizeId paper =
        locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4;
    // Without the explicit unit, QPageLayout would read 15 as points, about 5.3 mm.
    return QPageLayout(QPageSize(paper), QPageLayout::Portrait,
                       QMarginsF(MARGIN_MM, MARGIN_MM, MARGIN_MM, MARGIN_MM),
                       QPageLayout::Millimeter);
}
