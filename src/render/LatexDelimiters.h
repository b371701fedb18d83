#pragma once

#include <QtGlobal>
#include <string>
#include <string_view>

// Converts the formula delimiters ChatGPT writes to the ones MathJax is set
// up for on the page: \[...\] becomes $$...$$, then \(...\) becomes $...$.
// Each span is the shortest from an opening delimiter, left to right, so
// spans never overlap or nest; an opening delimiter without its closing one,
// and a closing one without an opening one, stay as they are. The character
// before a delimiter is not looked at: "\\[" still opens a span.
class LatexDelimiters final
{
public:
    LatexDelimiters() = default;
    Q_DISABLE_COPY_MOVE(LatexDelimiters)

    // Appends `text`, converted, to `out`. The text between the two passes
    // is kept in a buffer of this object, so that a page's messages reuse it.
    void convert_into(std::string_view text, std::string& out);

    static std::string converted(std::string_view text);

private:
    std::string m_display_done;
};
