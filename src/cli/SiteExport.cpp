/*
 * Builds the HTML of an exported conversation list and saves it as files in one folder. write()
 * makes the folder, looks for names already taken unless forced, then asks the page source for one
 * page at a time, wraps it with page_document() and saves it through write_file(); the index
 * follows the last page. File names come from page_file_name() with the size of the same list, so
 * the check, the pages and the index's links agree. The first failure ends the run with a message
 * in `error`, and pages saved before it stay on disk.
 */
#include "SiteExport.h"

#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

constexpr int MIN_NUMBER_WIDTH = 4;

int number_width(qsizetype count)
{
    // The digits of the count set the width: 12 entries give 4, 10000 entries give 5. The highest
    // number printed is the count itself, so none outgrows the width.
    return std::max(MIN_NUMBER_WIDTH, static_cast<int>(QString::number(count).size()));
}

// A dangling symbolic link counts as present: writing through it would create
// a file wherever it points.
bool is_present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

SiteExport::SiteExport(const QString& directory) : m_directory(directory) {}

QString SiteExport::page_file_name(qsizetype position, qsizetype count)
{
    // Positions start at 0 and names at 1: position 9 of 12 gives conversation-0010.html.
    return u"conversation-%1.html"_s.arg(position + 1, number_width(count), 10, QChar(u'0'));
}

QString SiteExport::index_document(const QStringList& titles)
{
    QString document = u"<!DOCTYPE html>\n"
                       u"<html>\n"
                       u"<head>\n"
                       u"<meta charset=\"utf-8\">\n"
                       u"<title>Conversations</title>\n"
                       u"</head>\n"
                       u"<body>\n"
                       u"<h1>Conversations</h1>\n"
                       u"<ol>\n"_s;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // Both values go in with a single arg() call, so a title that holds "%1" is not taken for
        // a placeholder.
        document += u"<li><a href=\"%1\">%2</a></li>\n"_s.arg(page_file_name(i, titles.size()),
                                                              titles.at(i).toHtmlEscaped());
    }
    document += u"</ol>\n</body>\n</html>\n"_s;
    return document;
}

QString SiteExport::page_document(const QString& title, const QString& page)
{
    QString document = u"<!DOCTYPE html>\n"
                       u"<html>\n"
                       u"<head>\n"
                       u"<meta charset=\"utf-8\">\n"
                       u"<title>%1</title>\n"
                       u"</head>\n"_s.arg(title.toHtmlEscaped());
    if (page.startsWith(u"<body>"_s))
        document += page;
    else
        document += u"<body>"_s + page + u"</body>"_s;
    document += u"\n</html>\n"_s;
    return document;
}

bool SiteExport::write(const QStringList& titles, const PageSource& page_of, bool force,
                       const ProgressSink& progress, QString* error) const
{
    if (!m_directory.mkpath(u"."_s)) {
        *error = u"Cannot create the folder %1."_s.arg(m_directory.path());
        return false;
    }

    // Every name is checked before the first page is written, so a clash on the last page cannot
    // leave half an export behind.
    if (!force) {
        QStringList names{INDEX_FILE, IMAGES_FOLDER, AUDIO_FOLDER, ATTACHMENTS_FOLDER};
        for (qsizetype i = 0; i < titles.size(); ++i)
            names.append(page_file_name(i, titles.size()));
        for (const QString& name : std::as_const(names)) {
            if (is_present(m_directory.filePath(name))) {
                *error =
                    u"%1 exists already; nothing was written (use --force to overwrite)."_s.arg(
                        m_directory.filePath(name));
                return false;
            }
        }
    }

    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (!write_file(page_file_name(i, titles.size()), page_document(titles.at(i), page_of(i)),
                        error)) {
            return false;
        }
        if (progress)
            progress(i + 1);
    }
    // The index goes last, so that it never links to a page that is missing.
    return write_file(INDEX_FILE, index_document(titles), error);
}

bool SiteExport::write_file(const QString& name, const QString& content, QString* error) const
{
    const QString path = m_directory.filePath(name);
    // QSaveFile writes through a symbolic link to wherever it points; an
    // export writes inside its folder only, so a link there is replaced.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        *error = u"Cannot replace the link %1."_s.arg(path);
        return false;
    }
    QSaveFile file(path);
    const QByteArray bytes = content.toUtf8();
    // QSaveFile writes to a temporary file that commit() renames into place, so a failure in any
    // of these steps leaves a regular file already at `path` as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = u"Cannot write %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}
