#pragma once

// Several export files written side by side, for the loads that read them
// as one list.

#include "ExportFixtures.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

namespace fixtures {

struct SourceFile
{
    QByteArray name;
    QByteArray bytes;
    bool write = true; // false: the file is not created
};

// The files in a temporary folder of their own, which goes with the object;
// `paths` in the order given.
struct PlacedFiles final
{
    explicit PlacedFiles(const QList<SourceFile>& files)
    {
        for (const SourceFile& file : files) {
            paths.append(dir.filePath(QString::fromUtf8(file.name)));
            if (file.write && !write_file(paths.back(), file.bytes))
                written = false;
        }
    }
    Q_DISABLE_COPY_MOVE(PlacedFiles)

    const QTemporaryDir dir;
    QStringList paths;
    bool written = true; // false when a file could not be written
};

// A conversation with text that names its "id" and "update_time".
inline QByteArray copy_of(const QByteArray& title, const QByteArray& create_time,
                          const QByteArray& id, const QByteArray& update_time)
{
    return conversation(title, create_time, "Hello",
                        "\"id\":\"" + id + "\",\"update_time\":" + update_time);
}

} // namespace fixtures
