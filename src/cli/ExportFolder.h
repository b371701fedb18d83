#pragma once

#include <functional>
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

// The folder an export writes into. Everything is written inside it: a
// symbolic link where one of the export's files or folders belongs is
// replaced, never written through, since it could point anywhere.
class ExportFolder final
{
public:
    explicit ExportFolder(const QString& directory);
    Q_DISABLE_COPY_MOVE(ExportFolder)

    // Creates the folder, and its parents, when they are missing.
    bool create(QString* error) const;
    // Whether none of `names` (paths inside the folder) exists yet; else
    // `error` names the first that does, telling how to overwrite it.
    bool none_exists(const QStringList& names, QString* error) const;
    // Creates the folder `relative_path` inside, each of its levels a real
    // folder.
    bool make_folder(const QString& relative_path, QString* error) const;
    // Writes `bytes` to `relative_path`, whose folder exists already.
    bool write_file(const QString& relative_path, const QByteArray& bytes, QString* error) const;
    // Writes to `relative_path` what `write` puts into the device it is given,
    // for files too long to hold at once; false from `write` leaves the file as
    // it was.
    using Writer = std::function<bool(QIODevice& destination)>;
    bool write_file(const QString& relative_path, const Writer& write, QString* error) const;

    QString file_path(const QString& relative_path) const;

private:
    const QDir m_directory;
};
