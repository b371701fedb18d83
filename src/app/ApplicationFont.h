#pragma once

#include <QFont>
#include <QStringList>

// The application's default font: the first installed family of the priority
// list, 10 points, normal weight. Asks Qt's font database, so it needs the
// application object.
QFont setup_application_font();

// The same choice among the given installed family names (compared exactly,
// case included).
QFont application_font_for(const QStringList& installed_families);
