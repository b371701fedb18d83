/*
 * Appends text to the caller's string in one pass, copying plain runs between the characters it
 * replaces.
 */
#include "HtmlEscaper.h"

void HtmlEscaper::append_escaped(std::string& out, std::string_view text)
{
    // Runs without a special character are appended whole: most text has none.
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view replacement;
        switch (text[i]) {
        case '&':
            replacement = "&amp;";
            break;
        case '<':
            replacement = "&lt;";
            break;
        case '>':
            replacement = "&gt;";
            break;
        case '"':
            replacement = "&quot;";
            break;
        default:
            continue;
        }
        // For "a<b", i = 1 flushes "a" before "&lt;"; the next run starts at 2.
        out.append(text.substr(plain_from, i - plain_from));
        out.append(replacement);
        plain_from = i + 1;
    }
    // plain_from never exceeds size(), so substr cannot throw; after a final special character it
    // is empty.
    out.append(text.substr(plain_from));
}
