#include "ResourcePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// The installed form is recognised by its resource directory: the installation
// puts the data files into <prefix>/share/vellumine and, with them, the marker
// file VELLUMINE_RESOURCE_MARKER. The directory is found from the executable's
// own directory (<prefix>/bin) by the relative path that the build computed from
// the install layout, so a relocated prefix is found as well. A build tree has no
// such directory beside its executable, and then the working directory serves.
QString installed_resource_dir(const QString& application_dir)
{
    const QDir dir(
        QDir(application_dir).filePath(QStringLiteral(VELLUMINE_RESOURCE_DIR_FROM_BINDIR)));
    if (!QFileInfo(dir.filePath(QStringLiteral(VELLUMINE_RESOURCE_MARKER))).isFile()) {
        return {};
    }
    return QDir::cleanPath(dir.absolutePath());
}

QString resource_path_for(const QString& relative_path, const QString& application_dir,
                          const QString& working_dir)
{
    QString base = installed_resource_dir(application_dir);
    if (base.isEmpty()) {
        base = QDir(working_dir).absolutePath();
    }
    return QDir(base).filePath(relative_path);
}

QString resource_path(const QString& relative_path)
{
    return resource_path_for(relative_path, QCoreApplication::applicationDirPath(),
                             QDir::currentPath());
}
