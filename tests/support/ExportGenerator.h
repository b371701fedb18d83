#pragma once

#include <QProcess>
#include <QStringList>

// Synthetic exports for the tests, written by the project's generator
// (tools/make_export.py, run with python3 from PATH).
namespace ExportGenerator {

// Writes an export to `path` (an archive when it ends in ".zip") with the
// generator's `options`; the generator's errors go to the test's own error
// output. False when python3 is missing or the generator fails.
inline bool write(const QString& path, const QStringList& options)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral(VELLUMINE_MAKE_EXPORT), path} + options);
    return python.waitForFinished(120000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

} // namespace ExportGenerator
