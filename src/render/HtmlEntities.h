#pragma once

#include <optional>
#include <string_view>

// The named character references of HTML (those with a closing semicolon).
class HtmlEntities final
{
public:
    HtmlEntities() = delete;

    // The UTF-8 text that "&name;" stands for; `name` without "&" and ";".
    static std::optional<std::string_view> named_reference(std::string_view name);
};
