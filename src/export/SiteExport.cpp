/*
 * Writes the site in one pass that stops at the first failure, returning false and leaving what is
 * already written in place. The names of pages and search scripts are worked out once, up front,
 * and the same lists serve the check for existing files, the writing and the links, so these
 * cannot disagree. Position in the conversation list ties a title, its page and its search data
 * together.
 */
#include "SiteExport.h"

#include "ExportFolder.h"
#include "MediaCopier.h"
#include "SiteIndex.h"
#include "SiteMathJax.h"
#include "SitePageScript.h"
#include "SiteSearchData.h"
#include "SiteStatisticsPage.h"

#include <StatisticsCalculator.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int MIN_NUMBER_WIDTH = 4;

// Digits of the highest number, at least four: 9999 conversations give 4, 10000 give 5, and then
// the first page is numbered 00001.
int number_width(qsizetype count)
{
    return std::max(MIN_NUMBER_WIDTH, static_cast<int>(QString::number(count).size()));
}

constexpr QLatin1StringView BODY_OPEN{"<body>"};

} // namespace

SiteExport::SiteExport(const ExportFolder& folder, const SiteMathJax& mathjax)
    : m_folder(folder), m_mathjax(mathjax)
{}

// Must match the calls of the progress sink in write(): one for each page and one for each piece.
// The statistics page and the index are not counted.
qsizetype SiteExport::step_count(qsizetype conversation_count)
{
    return conversation_count + SiteSearchData::piece_count(conversation_count);
}

QString SiteExport::page_file_name(qsizetype position, qsizetype count)
{
    return u"conversation-%1.html"_s.arg(position + 1, number_width(count), 10, QChar(u'0'));
}

QString SiteExport::page_document(const QString& title, const QString& page)
{
    // The title is filled in before the page's text is joined on, so a "%1" within a conversation
    // is never taken for a place marker.
    QString document = u"<!DOCTYPE html>\n"
                       u"<html>\n"
                       u"<head>\n"
                       u"<meta charset=\"utf-8\">\n"
                       u"<title>%1</title>\n"_s.arg(title.toHtmlEscaped());
    document += SitePageScript::conversation_head();
    document += u"</head>\n"_s;
    document += BODY_OPEN;
    document += SiteIndex::WAY_BACK;
    // The body tag is already written, so the page's own is cut off and its closing tag kept; this
    // puts the link back inside the body. The match is exact: the renderer's tag must carry no
    // attributes.
    if (page.startsWith(BODY_OPEN))
        document += QStringView(page).sliced(BODY_OPEN.size());
    else
        document += page + u"</body>"_s;
    document += u"\n</html>\n"_s;
    return document;
}

bool SiteExport::write(const ConversationList& conversations, const QStringList& titles,
                       const PageSource& page_of, bool force, const ProgressSink& progress,
                       QString* error) const
{
    if (!m_folder.create(error))
        return false;

    const auto count = static_cast<qsizetype>(conversations.size());
    const qsizetype pieces = SiteSearchData::piece_count(count);
    QStringList pages;
    for (qsizetype i = 0; i < count; ++i)
        pages.append(page_file_name(i, count));
    QStringList scripts;
    for (qsizetype piece = 0; piece < pieces; ++piece)
        scripts.append(SiteSearchData::piece_file_name(piece, pieces));

    // All names are checked before the first file is written, so a refusal leaves no half-written
    // site.
    if (!force) {
        QStringList names = QStringList{SiteIndex::FILE_NAME, SiteStatisticsPage::FILE_NAME,
                                        SitePageScript::FILE_NAME} +
                            MediaCopier::folders();
        if (m_mathjax.has_copy())
            names.append(SiteMathJax::FOLDER);
        if (!m_folder.none_exists(names + pages + scripts, error))
            return false;
    }

    // MathJax and the pages' script first: a page is never there without
    // what it loads.
    if (!m_mathjax.write(m_folder, error) ||
        !m_folder.write_file(SitePageScript::FILE_NAME, SitePageScript::conversation_script(),
                             error)) {
        return false;
    }
    // Runs on through both loops: 3 pages and 1 piece report 1, 2, 3, then 4.
    qsizetype done = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (!m_folder.write_file(pages.at(i), page_document(titles.at(i), page_of(i)).toUtf8(),
                                 error)) {
            return false;
        }
        if (progress)
            progress(++done);
    }
    for (qsizetype piece = 0; piece < pieces; ++piece) {
        if (!m_folder.write_file(scripts.at(piece),
                                 SiteSearchData::piece_script(conversations, titles, piece),
                                 error)) {
            return false;
        }
        if (progress)
            progress(++done);
    }
    // The statistics page, its charts drawn by the page itself (SVG), so that
    // they show offline; its longest conversations open in the index.
    if (!m_folder.write_file(
            SiteStatisticsPage::FILE_NAME,
            SiteStatisticsPage::document(StatisticsCalculator::calculate(conversations), pages)
                .toUtf8(),
            error)) {
        return false;
    }
    // The index goes last, so that it never links to a page that is missing.
    QList<SiteIndex::Entry> entries;
    // Same order as the conversations given to the search data, whose texts the index finds by
    // position.
    for (qsizetype i = 0; i < count; ++i)
        entries.append({titles.at(i), pages.at(i)});
    const SiteIndex index(std::move(entries), scripts, SiteStatisticsPage::FILE_NAME);
    return m_folder.write_file(SiteIndex::FILE_NAME, index.document().toUtf8(), error);
}
