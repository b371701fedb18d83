/*
 * Assembles the statistics page as one HTML string from the shared style sheet and sections, the
 * head script and the way back. The sections ask for each conversation's link through a callback,
 * which turns a list position into a page file and then into an address of the index.
 */
#include "SiteStatisticsPage.h"

#include "SiteIndex.h"
#include "SitePageScript.h"

#include <StatisticsPage.h>

using namespace Qt::StringLiterals;

// The statistics page's script finds these links by their "index.html#c=" prefix, so both must
// change together. The file name is not encoded here.
QString SiteStatisticsPage::index_link(const QString& page_file)
{
    return SiteIndex::FILE_NAME + u"#c="_s + page_file;
}

QString SiteStatisticsPage::document(const ExportStatistics& statistics, const QStringList& pages)
{
    // Every link leaves the index's frame: the one back and those to
    // conversations lead to the index itself.
    return u"<!DOCTYPE html>\n"
           u"<html lang=\"en\">\n"
           u"<head>\n"
           u"<meta charset=\"utf-8\">\n"
           u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           u"<title>Statistics</title>\n"
           u"<base target=\"_top\">\n"
           u"<style>body { font-family: 'Inter', 'Segoe UI', 'Helvetica Neue', 'Arial', "
           u"'sans-serif'; font-size: 11pt; color: #1A202C; background-color: white; "
           u"margin: 8px 14px; } "_s +
           StatisticsPage::style_sheet() + u"</style>\n"_s + SitePageScript::statistics_head() +
           u"</head>\n"
           u"<body>"_s +
           SiteIndex::WAY_BACK + u"<main class=\"statistics\">\n"_s +
           StatisticsPage::sections(statistics,
                                    [&pages](std::size_t position) {
                                        // at() requires a valid position, so pages must cover
                                        // every conversation the statistics refer to.
                                        return index_link(
                                            pages.at(static_cast<qsizetype>(position)));
                                    }) +
           u"</main>\n</body>\n</html>\n"_s;
}
