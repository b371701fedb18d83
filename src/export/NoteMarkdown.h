#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

// Markdown as it stands in a note, where one message follows another in one
// document and a notes app reads it: a CommonMark reader that, unlike the
// page's converter, takes raw HTML as HTML and sees the messages as one text.
//
// A message's Markdown is kept as the page's converter gets it, with three
// changes, each of which leaves what the page's converter makes of it as it
// was: every "<" that the page shows as typed is escaped, so that no tag
// typed in a message becomes markup (or script) in the notes app; a link or
// image whose destination the page refuses (javascript: and the like) loses
// it; and a code fence that the message leaves open is closed, so that it
// does not take the headings and messages after it. A message whose unsafe
// destination cannot be found in its text is written as literal text.
class NoteMarkdown final
{
public:
    NoteMarkdown() = delete;

    static std::string of_message(std::string_view markdown);

    // `text` as the literal content of a heading or a link's text: line breaks
    // become spaces, and the characters that Markdown or a notes app would
    // read as markup are escaped.
    static std::string inline_text(const QString& text);

    // Every ASCII punctuation character escaped: the text as typed, whatever
    // it holds.
    static std::string literal(std::string_view text);

    // `text` as the text of an HTML element on one line (a fold's summary):
    // the characters that could open markup escaped as the page escapes them,
    // line breaks made spaces, since a blank line would end the HTML block.
    static std::string html_text(const QString& text);

    // Where, in `document` read as a notes app reads it, a link or image has
    // a destination that the page refuses (javascript: and the like): the
    // offsets of the destinations, ELSEWHERE for one not found in the text.
    static constexpr std::size_t ELSEWHERE = std::string::npos;
    static std::vector<std::size_t> unsafe_destinations(const std::string& document);

    // A relative address as a link's destination: every byte but ASCII
    // letters, digits and "-._~/" percent-encoded, so that none can end the
    // destination or give it a scheme.
    static std::string destination(std::string_view address);
};
