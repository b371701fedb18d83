#pragma once

#include "ExportStatistics.h"

#include <cstddef>
#include <functional>
#include <QString>

// The statistics page: the totals; conversations and messages per month,
// the models and the weekday-by-hour grid as charts (SvgChart); and the
// longest conversations, each a link. It holds no script. The sections alone
// go into any page that shows the figures; `page` makes the whole page the
// window shows.
class StatisticsPage final
{
public:
    StatisticsPage() = delete;

    // The address a longest conversation links to, from its index in the
    // list: the window's own scheme, or the index of an exported folder
    // showing it.
    using ConversationLink = std::function<QString(std::size_t index)>;

    // A span of months longer than this is shown as the months that hold
    // something, side by side, rather than as a calendar with its gaps.
    static constexpr int LONGEST_CALENDAR_MONTHS = 600;

    static QString sections(const ExportStatistics& statistics, const ConversationLink& link);
    // The rules the sections need, the charts' among them.
    static QString style_sheet();
    // A whole HTML document titled "Statistics", styled like the window.
    static QString page(const ExportStatistics& statistics, const ConversationLink& link);
};
