#pragma once

#include <QString>
#include <string>
#include <string_view>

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
};
