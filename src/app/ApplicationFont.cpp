#include "ApplicationFont.h"

#include "AppConfig.h"

#include <array>
#include <QFontDatabase>

using namespace Qt::StringLiterals;

QFont setup_application_font()
{
    return application_font_for(QFontDatabase::families());
}

QFont application_font_for(const QStringList& installed_families)
{
    // FONT_FAMILY is "Inter" as well; it comes first so that a build with another
    // family keeps the usual fallbacks behind it.
    const std::array<QString, 6> priority{
        QString(AppConfig::FONT_FAMILY),
        u"Inter"_s,
        u"Segoe UI"_s,
        u"Helvetica Neue"_s,
        u"Arial"_s,
        u"sans-serif"_s,
    };

    QFont font;
    font.setFamily(u"Arial"_s);
    for (const QString& family : priority) {
        if (installed_families.contains(family, Qt::CaseSensitive)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPointSize(10);
    font.setWeight(QFont::Normal);
    return font;
}
