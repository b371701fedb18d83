#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// An install tree like the one `cmake --install` lays out: the executable in
// bin/, the data files in the resource directory found from it. Needs the
// build's VELLUMINE_RESOURCE_DIR_FROM_BINDIR and VELLUMINE_RESOURCE_MARKER.
class InstallTree final
{
public:
    explicit InstallTree(bool with_marker)
    {
        QDir root(prefix.path());
        root.mkpath(QStringLiteral("bin"));
        root.mkpath(resource_dir());
        if (with_marker)
            add_file(QStringLiteral(VELLUMINE_RESOURCE_MARKER));
    }

    QString bin_dir() const { return prefix.filePath(QStringLiteral("bin")); }
    QString resource_dir() const
    {
        return QDir::cleanPath(
            QDir(bin_dir()).filePath(QStringLiteral(VELLUMINE_RESOURCE_DIR_FROM_BINDIR)));
    }

    // Creates an empty file at `relative_path` under the resource directory.
    void add_file(const QString& relative_path) const
    {
        const QString path = QDir(resource_dir()).filePath(relative_path);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }

private:
    QTemporaryDir prefix;
};
