#pragma once

#include <QLocale>
#include <QPageLayout>

// The paper a conversation's PDF is laid out on: US Letter where the locale
// measures in US customary units, A4 everywhere else (the United Kingdom
// too, which measures in imperial units but prints on A4); portrait, with
// margins that any printer can keep.
class PdfPageLayout final
{
public:
    PdfPageLayout() = delete;

    static constexpr qreal MARGIN_MM = 15;

    static QPageLayout for_locale(const QLocale& locale = QLocale::system());
};
