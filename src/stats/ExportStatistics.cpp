/*
 * Turns month keys into labels and ranks the models by count.
 */
#include "ExportStatistics.h"

#include <algorithm>

QString ExportStatistics::month_label(int key)
{
    // 24299 gives 2024 and 11 + 1, so "2024-12".
    return QString::asprintf("%04d-%02d", key / 12, key % 12 + 1);
}

std::vector<std::pair<QString, qint64>> ExportStatistics::models_by_count() const
{
    std::vector<std::pair<QString, qint64>> sorted(models.begin(), models.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}
