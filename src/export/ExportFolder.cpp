/*
 * Makes files and folders below one directory and records those that were not there before, so
 * that they can be taken back. create(), make_folder() and write_file() first ask the stop check
 * through _stopped(), then deal with what lies at the path as the Existing mode says, and add to
 * m_created only once the step has succeeded. none_exists() and is_empty() only look.
 * remove_created() walks the record backwards and empties it.
 */
#include "ExportFolder.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace {

// A dangling symbolic link counts as present: writing through it would create
// a file wherever it points.
bool is_present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString exists_already(const QString& path)
{
    return u"%1 exists already; nothing was written"_s.arg(path);
}

QString left_as_it_is(const QString& path, QLatin1StringView what)
{
    return u"Cannot write %1: %2 is there already, and it was left as it is."_s.arg(path, what);
}

// Compares in blocks: a copy may be a long recording.
bool same_content(QIODevice& first, QIODevice& second)
{
    constexpr qint64 BLOCK_SIZE = 1 << 16;
    if (first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        // An empty block before the end means that the read failed. It counts as a difference,
        // since going on could loop without end.
        const QByteArray block = first.read(BLOCK_SIZE);
        if (block.isEmpty() || second.read(block.size()) != block)
            return false;
    }
    return second.atEnd();
}

// Removes the link itself, not what it points to, and leaves a real file or folder alone. Callers
// run it before they ask is_present(), which would count the link as present and so keep the new
// entry out of m_created.
bool replace_link(const QString& path, QString* error)
{
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        *error = u"Cannot replace the link %1."_s.arg(path);
        return false;
    }
    return true;
}

} // namespace

ExportFolder::ExportFolder(const QString& directory, StopCheck stopped, Existing existing)
    : m_directory(directory), m_stopped(std::move(stopped)), m_existing(existing)
{}

bool ExportFolder::_stopped(QString* error) const
{
    if (!m_stopped || !m_stopped())
        return false;
    *error = u"The export was stopped."_s;
    return true;
}

QString ExportFolder::file_path(const QString& relative_path) const
{
    return m_directory.filePath(relative_path);
}

bool ExportFolder::create(QString* error) const
{
    if (_stopped(error))
        return false;
    // The levels that are missing, outermost first, as mkpath makes them.
    QStringList missing;
    // With /a there and /a/b/c wanted, `missing` becomes /a/b, /a/b/c. The walk comes before
    // mkpath(), after which nothing would be missing. The root is its own parent, which ends the
    // loop if even that is not found.
    for (QString level = m_directory.absolutePath(); !is_present(level);) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    if (!m_directory.mkpath(u"."_s)) {
        *error = u"Cannot create the folder %1."_s.arg(m_directory.path());
        return false;
    }
    m_created += missing;
    return true;
}

bool ExportFolder::none_exists(const QStringList& names, QString* error) const
{
    for (const QString& name : names) {
        if (is_present(file_path(name))) {
            *error = exists_already(file_path(name)) + u" (use --force to overwrite)."_s;
            return false;
        }
    }
    return true;
}

bool ExportFolder::is_empty(QString* error) const
{
    QDirIterator entries(m_directory.path(),
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!entries.hasNext())
        return true;
    *error = exists_already(entries.next()) + u'.';
    return false;
}

void ExportFolder::remove_created() const
{
    // Newest first, so that the files in a folder are gone before rmdir() is tried on it. isDir()
    // follows links, hence the second test: a link found in the place of a recorded folder is
    // removed as a link.
    for (auto path = m_created.crbegin(); path != m_created.crend(); ++path) {
        const QFileInfo info(*path);
        if (info.isDir() && !info.isSymLink())
            QDir().rmdir(*path);
        else
            QFile::remove(*path);
    }
    m_created.clear();
}

bool ExportFolder::make_folder(const QString& relative_path, QString* error) const
{
    QString level;
    if (_stopped(error))
        return false;
    // For "a/b" the passes handle "a", then "a/b", so a link at an outer level is met before
    // anything is made through it.
    for (const QString& part : relative_path.split(u'/', Qt::SkipEmptyParts)) {
        level = level.isEmpty() ? part : level + u'/' + part;
        const QString path = file_path(level);
        if (m_existing == Existing::KEPT) {
            const QFileInfo info(path);
            if (info.isSymLink()) {
                *error = left_as_it_is(path, "a symbolic link"_L1);
                return false;
            }
            if (info.exists() && !info.isDir()) {
                *error = left_as_it_is(path, "a file of that name"_L1);
                return false;
            }
        } else if (!replace_link(path, error)) {
            return false;
        }
        // Asked after a link is gone and before mkpath(): a folder that was there already stays
        // out of the record, and remove_created() leaves it alone.
        const bool made_here = !is_present(path);
        if (!m_directory.mkpath(level)) {
            *error = u"Cannot create the folder %1."_s.arg(path);
            return false;
        }
        if (made_here)
            m_created.append(QFileInfo(path).absoluteFilePath());
    }
    return true;
}

bool ExportFolder::write_file(const QString& relative_path, const QByteArray& bytes,
                              QString* error) const
{
    return write_file(
        relative_path,
        [&bytes](QIODevice& destination) { return destination.write(bytes) == bytes.size(); },
        error);
}

bool ExportFolder::write_file(const QString& relative_path, const Writer& write,
                              QString* error) const
{
    if (_stopped(error))
        return false;
    const QString path = file_path(relative_path);
    if (m_existing == Existing::KEPT && is_present(path)) {
        if (QFileInfo(path).isSymLink()) {
            *error = left_as_it_is(path, "a symbolic link"_L1);
            return false;
        }
        // The same file written again, as a second export of one note
        // into one folder writes it.
        return _holds_already(path, write, error);
    }
    // QSaveFile writes through a symbolic link to wherever it points.
    if (!replace_link(path, error))
        return false;
    // An overwritten file is not recorded, so remove_created() neither deletes it nor brings back
    // its former bytes.
    const bool made_here = !is_present(path);
    // The bytes go to a temporary file that takes the place of `path` only in commit(), so a
    // failure before that leaves an earlier file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = u"Cannot write %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    if (!write(file)) {
        // The writer stops on a failure of its source as well as of the file.
        *error = file.error() != QFileDevice::NoError
                     ? u"Cannot write %1: %2"_s.arg(path, file.errorString())
                     : u"Cannot write %1: its content could not be read in full."_s.arg(path);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = u"Cannot write %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    if (made_here)
        m_created.append(QFileInfo(path).absoluteFilePath());
    return true;
}

// Records nothing in m_created, as the file at `path` was there before. The temporary file is
// deleted when `written` goes out of scope, whichever way the method returns.
bool ExportFolder::_holds_already(const QString& path, const Writer& write, QString* error) const
{
    QFile existing(path);
    QTemporaryFile written(path + u".XXXXXX"_s);
    if (!QFileInfo(path).isFile() || !existing.open(QIODevice::ReadOnly)) {
        *error = left_as_it_is(path, "an entry of that name"_L1);
        return false;
    }
    // Writing leaves the position at the end, so the file is flushed and rewound for
    // same_content(), which reads from the current position.
    if (!written.open() || !write(written) || !written.flush() || !written.seek(0)) {
        *error = u"Cannot write %1 to compare it with %2: %3"_s.arg(written.fileName(), path,
                                                                    written.errorString());
        return false;
    }
    if (!same_content(written, existing)) {
        *error = left_as_it_is(path, "another file of that name"_L1);
        return false;
    }
    return true;
}
