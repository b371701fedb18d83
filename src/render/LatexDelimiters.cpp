#include "LatexDelimiters.h"

namespace {

// Replaces each span `open`...`close` (shortest, left to right) by the same
// text between `replacement` delimiters.
void replace_delimiters(std::string_view text, std::string_view open, std::string_view close,
                        std::string_view replacement, std::string& out)
{
    out.reserve(out.size() + text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t opening = text.find(open, at);
        if (opening == std::string_view::npos)
            break;
        const std::size_t closing = text.find(close, opening + open.size());
        // No closing delimiter after this opening one means none after any later one.
        if (closing == std::string_view::npos)
            break;
        out.append(text.substr(at, opening - at));
        out.append(replacement);
        out.append(text.substr(opening + open.size(), closing - opening - open.size()));
        out.append(replacement);
        at = closing + close.size();
    }
    out.append(text.substr(at));
}

} // namespace

void LatexDelimiters::convert_into(std::string_view text, std::string& out)
{
    // Display spans are found in the text as written, inline ones in that
    // result: a display span that an inline one crosses is still converted.
    m_display_done.clear();
    replace_delimiters(text, "\\[", "\\]", "$$", m_display_done);
    replace_delimiters(m_display_done, "\\(", "\\)", "$", out);
}

std::string LatexDelimiters::converted(std::string_view text)
{
    LatexDelimiters delimiters;
    std::string out;
    delimiters.convert_into(text, out);
    return out;
}
