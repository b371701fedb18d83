/*
 * Answers which script address and integrity value the pages carry, and copies the script with its
 * companions into the site. Everything hinges on whether a source directory was given: without one
 * the pages get the renderer's defaults and write succeeds at once. With one, write takes its list
 * from files(), compares the main script's digest before the first file goes out and again after
 * reading the result back, and stops at the first failure with a message in the error string.
 * Files written before a failure stay where they are.
 */
#include "SiteMathJax.h"

#include "ExportFolder.h"

#include <ConversationRenderer.h>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView SCRIPT_FILE{"es5/tex-mml-chtml.js"};
// The menu is part of the combined component; the loader never asks for it.
constexpr QLatin1StringView COMBINED_MENU{"es5/ui/menu.js"};

// Folders whose files the loader may ask for, with the names it may ask for.
struct Part
{
    QLatin1StringView folder;
    QLatin1StringView pattern;
};
constexpr Part LOADED_PARTS[] = {
    {QLatin1StringView("es5/ui"), QLatin1StringView("*.js")},
    {QLatin1StringView("es5/input/tex/extensions"), QLatin1StringView("*.js")},
    {QLatin1StringView("es5/output/chtml/fonts/woff-v2"), QLatin1StringView("*.woff")},
};

// Compared as text, so DEFAULT_INTEGRITY must be one "sha384-" value in plain Base64; another
// algorithm or a list of values would never match.
bool matches_integrity(const QByteArray& bytes)
{
    const QByteArray digest =
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha384).toBase64();
    return u"sha384-"_s + QString::fromLatin1(digest) ==
           QString(ConversationRenderer::DEFAULT_INTEGRITY);
}

bool read_file(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"Cannot read %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

SiteMathJax::SiteMathJax(QString source_directory) : m_source(std::move(source_directory)) {}

QString SiteMathJax::script_location() const
{
    if (!has_copy())
        return ConversationRenderer::DEFAULT_SCRIPT_LOCATION;
    return QString(FOLDER) + u'/' + SCRIPT_FILE;
}

QString SiteMathJax::integrity() const
{
    // Depends on the same test as script_location(), so the two values are a pair: a relative path
    // goes with no integrity value.
    return has_copy() ? QString() : QString(ConversationRenderer::DEFAULT_INTEGRITY);
}

QStringList SiteMathJax::files() const
{
    if (!has_copy())
        return {};
    QStringList files{u"LICENSE"_s, SCRIPT_FILE};
    const QDir source(m_source);
    for (const Part& part : LOADED_PARTS) {
        // Only the folder itself is listed, so a file in a subfolder of a part is not copied.
        QStringList names =
            QDir(source.filePath(part.folder)).entryList({part.pattern}, QDir::Files);
        names.sort();
        for (const QString& name : std::as_const(names)) {
            const QString file = QString(part.folder) + u'/' + name;
            if (file != COMBINED_MENU)
                files.append(file);
        }
    }
    return files;
}

bool SiteMathJax::write(const ExportFolder& folder, QString* error) const
{
    if (!has_copy())
        return true;
    const QDir source(m_source);
    QByteArray script;
    if (!read_file(source.filePath(SCRIPT_FILE), &script, error))
        return false;
    // Checked ahead of the first make_folder, so a mismatch leaves the site's folder untouched.
    // The loop below then writes these very bytes instead of reading the file a second time.
    if (!matches_integrity(script)) {
        *error = u"%1 is not the MathJax the pages were made for: its digest is not %2."_s.arg(
            source.filePath(SCRIPT_FILE), ConversationRenderer::DEFAULT_INTEGRITY);
        return false;
    }
    for (const QString& file : files()) {
        const QString target = QString(FOLDER) + u'/' + file;
        QByteArray bytes;
        if (file == SCRIPT_FILE)
            bytes = script;
        else if (!read_file(source.filePath(file), &bytes, error))
            return false;
        // The folder is asked for once per file, such as "mathjax/es5/ui" for each script in it,
        // so make_folder has to accept one that exists already.
        if (!folder.make_folder(QFileInfo(target).path(), error) ||
            !folder.write_file(target, bytes, error)) {
            return false;
        }
    }
    // The script as it lies in the site now, read back: what the pages run.
    const QString written = folder.file_path(QString(FOLDER) + u'/' + SCRIPT_FILE);
    if (!read_file(written, &script, error))
        return false;
    if (!matches_integrity(script)) {
        *error = u"%1 was not written as it should be: its digest is not %2."_s.arg(
            written, ConversationRenderer::DEFAULT_INTEGRITY);
        return false;
    }
    return true;
}
