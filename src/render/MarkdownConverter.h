#pragma once

#include <QtGlobal>
#include <string>
#include <string_view>

// Markdown to HTML as CommonMark's reference renderer writes it, with three
// differences that suit chat messages: every line end inside a paragraph is a
// line break element, bare web addresses (http://, www., e-mail) become links,
// and raw HTML is not recognised, so a tag typed in a message shows as typed.
//
// Links and images whose destination could run script in the page
// (javascript:, vbscript:, file:, and data: other than PNG, GIF, JPEG or WebP
// images) are written without that destination; their text stays visible.
class MarkdownConverter final
{
public:
    MarkdownConverter() = default;
    Q_DISABLE_COPY_MOVE(MarkdownConverter)

    // UTF-8 Markdown in, UTF-8 HTML out.
    std::string convert(std::string_view markdown) const;
    // Appends the HTML of `markdown` to `html`.
    void convert_into(std::string_view markdown, std::string& html) const;

    // The md4c parser flags with which `markdown` is converted, for code that
    // must read a text as the converter reads it.
    static unsigned parser_flags(std::string_view markdown);

    // Whether a destination, as the browser would read it, may be written out.
    static bool is_safe_destination(std::string_view decoded_destination);
};
