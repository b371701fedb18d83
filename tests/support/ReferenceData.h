#pragma once

// Files that other projects wrote (JSONTestSuite's parsing cases, export files
// that other tools publish as fixtures) are not part of the repository. The
// tests that read them find them under one folder: the environment's
// VELLUMINE_REFERENCE_DATA when set, else the CMake cache variable of the
// same name (by default the `shared` folder beside the source tree). Without
// it those tests skip, naming the variable; everything else runs.

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringView>

namespace reference_data {

inline constexpr const char* MISSING =
    "reference data not found: set VELLUMINE_REFERENCE_DATA (environment or CMake cache) to the "
    "folder that holds real-exports/ and jsontestsuite/";

inline QString root()
{
    const QString from_environment = qEnvironmentVariable("VELLUMINE_REFERENCE_DATA");
    if (!from_environment.isEmpty())
        return from_environment;
    return QStringLiteral(VELLUMINE_REFERENCE_DATA);
}

// The path of a file or folder under the reference folder, or an empty text
// when there is none.
inline QString path(QStringView relative)
{
    const QString base = root();
    if (base.isEmpty())
        return {};
    const QString candidate = QDir(base).filePath(relative.toString());
    return QFileInfo::exists(candidate) ? candidate : QString();
}

inline QString real_export(const QString& name)
{
    return path(QStringLiteral("real-exports/") + name);
}

inline QString json_test_suite_cases()
{
    return path(u"jsontestsuite/test_parsing");
}

} // namespace reference_data

// Skips the current test when `located` (a path from above) is empty.
#define VELLUMINE_REQUIRE_REFERENCE(located)                                                       \
    do {                                                                                           \
        if ((located).isEmpty())                                                                   \
            QSKIP(reference_data::MISSING);                                                        \
    } while (false)
