#pragma once

#include <cstdint>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

// Wraps every occurrence of a query in the text of an HTML fragment in a span
// of class "highlight". Only the runs of text between tags are searched, each
// by itself: nothing inside a tag is ever wrapped, and an occurrence that a
// tag interrupts is not one. The query is literal text compared under
// Unicode simple case folding, so an occurrence has as many characters as the
// query and keeps its own case; occurrences never overlap.
//
// A character reference in the HTML counts as the one character it stands
// for: the query "a&b" finds "a&amp;b", as the reader sees it, and a
// reference is never split, because it is one unit of the comparison.
//
// The query is folded and prepared once, so one highlighter serves every
// fragment of a page; each run is searched in one pass (Knuth, Morris and
// Pratt) whatever the query.
class HtmlHighlighter final
{
public:
    static constexpr std::string_view OPEN = "<span class=\"highlight\">";
    static constexpr std::string_view CLOSE = "</span>";

    explicit HtmlHighlighter(const QString& query);
    Q_DISABLE_COPY_MOVE(HtmlHighlighter)

    // An empty query highlights nothing.
    bool is_empty() const { return m_pattern.empty(); }

    // Appends `html` to `out` with the occurrences in its text runs wrapped.
    void highlight_into(std::string_view html, std::string& out);

    // Whether `html`, written by this highlighter, holds an occurrence.
    bool found_in(std::string_view html) const
    {
        return !is_empty() && html.find(OPEN) != std::string_view::npos;
    }

    static std::string highlighted(std::string_view html, const QString& query);

private:
    void highlight_run(std::string_view run, std::string& out);

    // The query's code points, folded.
    std::vector<std::int32_t> m_pattern;
    // m_failure[i]: the length of the longest proper prefix of the pattern's
    // first i + 1 code points that is also their suffix.
    std::vector<std::size_t> m_failure;
    // m_starts[u] is the byte offset of the u-th unit of the run being searched.
    std::vector<std::size_t> m_starts;
};
