#pragma once

#include <ExportStatistics.h>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

// statistics.html of an exported site: the window's statistics page (the
// totals, the charts with their tables, the longest conversations) as a
// document of its own, with a way back to the index. The index shows it
// beside its list; its longest conversations open in the index, shown there
// as a click on their entries shows them.
class SiteStatisticsPage final
{
public:
    SiteStatisticsPage() = delete;

    static constexpr QLatin1StringView FILE_NAME{"statistics.html"};

    // `pages` are the conversations' page files, in list order.
    static QString document(const ExportStatistics& statistics, const QStringList& pages);

    // The address of the index that shows the conversation of `page_file`.
    static QString index_link(const QString& page_file);
};
