#pragma once

#include <boost/json.hpp>
#include <QByteArray>
#include <string_view>

namespace fixtures {

// Allows nesting up to 1000 levels (Boost.JSON stops at 32 by default).
inline boost::json::value parse(const QByteArray& json)
{
    boost::json::parse_options options;
    options.max_depth = 1000;
    return boost::json::parse(std::string_view(json.constData(), static_cast<size_t>(json.size())),
                              {}, options);
}

} // namespace fixtures
