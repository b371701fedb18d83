#pragma once

#include <string>
#include <string_view>

// Text as HTML: the characters that could open markup or end an attribute's
// quoted value (& < > ") as references, everything else, UTF-8 or not, as it
// is. Good for element content and for double-quoted attribute values.
class HtmlEscaper final
{
public:
    HtmlEscaper() = delete;

    static void append_escaped(std::string& out, std::string_view text);
};
