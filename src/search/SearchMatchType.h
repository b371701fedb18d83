#pragma once

#include <QLatin1StringView>

// Where a query was found in a conversation. The label heads the list entry
// of a hit, one space before its title.
enum class SearchMatchType
{
    TITLE_ONLY,
    CONTENT_ONLY,
    BOTH,
};

constexpr QLatin1StringView label(SearchMatchType match_type)
{
    switch (match_type) {
    case SearchMatchType::TITLE_ONLY:
        return QLatin1StringView("[Title]");
    case SearchMatchType::CONTENT_ONLY:
        return QLatin1StringView("[Content]");
    case SearchMatchType::BOTH:
        return QLatin1StringView("[Title + Content]");
    }
    return {};
}

// The kind of a hit; only meaningful when at least one of the two holds.
constexpr SearchMatchType match_type_of(bool title_hit, bool content_hit)
{
    if (title_hit && content_hit)
        return SearchMatchType::BOTH;
    if (title_hit)
        return SearchMatchType::TITLE_ONLY;
    return SearchMatchType::CONTENT_ONLY;
}
