#pragma once

#include <functional>
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

// The folder an export writes into. Everything is written inside it, never
// through a symbolic link, since one could point anywhere. In a folder of
// the export's own, such a link where one of its files or folders belongs is
// replaced and a file of that name overwritten; in a folder shared with the
// user's other files, neither: the write fails instead.
//
// It keeps a list of the files and folders it made, so that an export that
// is stopped halfway can take back what it wrote and nothing else.
class ExportFolder final
{
public:
    // Asked before each folder or file is made; true fails that write and
    // every later one, which ends the export at its next step.
    using StopCheck = std::function<bool()>;

    enum class Existing
    {
        // A link is replaced, a file overwritten: the folder is the export's
        // (it was empty, or --force said so).
        REPLACED,
        // Whatever is there is left as it is: a link or a file in the place
        // of a folder fails make_folder(), and a file there already fails
        // write_file() unless it holds the very bytes it would be given.
        KEPT,
    };

    explicit ExportFolder(const QString& directory, StopCheck stopped = {},
                          Existing existing = Existing::REPLACED);
    Q_DISABLE_COPY_MOVE(ExportFolder)

    // Creates the folder, and its parents, when they are missing.
    bool create(QString* error) const;
    // Whether none of `names` (paths inside the folder) exists yet; else
    // `error` names the first that does, telling how to overwrite it.
    bool none_exists(const QStringList& names, QString* error) const;
    // Whether the folder holds nothing, hidden entries included (a folder
    // that does not exist yet holds nothing); else `error` names the first
    // entry, in the words of none_exists() without the way to overwrite.
    bool is_empty(QString* error) const;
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

    // The absolute paths of the files and folders made so far, the export
    // folder and its parents among them when they were missing, in the
    // order they were made.
    const QStringList& created() const { return m_created; }
    // Removes what created() names, last first. A folder goes only when it
    // is empty then, so nothing that came into it from elsewhere is lost.
    void remove_created() const;

private:
    bool _stopped(QString* error) const;
    // Whether the file already at `path` holds what `write` gives, which
    // is written to a temporary file beside it to be compared.
    bool _holds_already(const QString& path, const Writer& write, QString* error) const;

    const QDir m_directory;
    const StopCheck m_stopped;
    const Existing m_existing;
    // The methods that write are const, as the export's parts hold the
    // folder; what they made is a record kept beside, not its state.
    mutable QStringList m_created;
};
