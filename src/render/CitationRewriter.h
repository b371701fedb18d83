#pragma once

#include <RecordView.h>
#include <string>
#include <string_view>

// Turns the citation markers in an answer's text into what the reader of the
// conversation saw: source links, the names they stand for, or nothing. Only
// the page uses the result; titles and the search keep reading the text as
// exported.
//
// Answers written with web search carry markers made of private-use
// characters (U+E200 "cite" U+E202 "turn0search3" U+E201, and U+E203 ...
// U+E204 around a cited passage); the message's metadata.content_references[]
// explains each by its matched_text. Each one found in the text becomes its
// "alt" Markdown when that says anything, else links built from its "items"
// (title to url), else nothing; a "hidden" one always becomes nothing, and a
// matched_text of white space only is never looked for. A "sources_footnote"
// adds a "Sources" line of links at the end of the text. Older answers mark
// sources as U+3010 ... U+3011 ("【11†source】"), explained by
// metadata.citations[] through code-point positions; each becomes a link to
// its url with its title as text. Whatever is left of the private-use
// markers goes: a marker span from U+E200 to U+E201 whole, any other of
// U+E200 to U+E206 alone, the text around it kept.
//
// The Markdown put in goes through the page's converter like the message's
// own; links are built only for http, https and mailto addresses.
class CitationRewriter final
{
public:
    CitationRewriter() = delete;

    // Writes the rewritten text of `message`, whose extracted text is `text`,
    // into `out` and gives true; gives false, leaving `out` alone, when the
    // text has nothing to rewrite and is used as it is.
    static bool rewrite_into(RecordView message, std::string_view text, std::string& out);

    static std::string rewrite(RecordView message, std::string_view text);
};
