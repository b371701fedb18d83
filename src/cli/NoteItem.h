#pragma once

#include <QString>
#include <string>
#include <vector>

// One block of a conversation as a note holds it: what the page shows as one
// message block, or the notice the page shows instead of any.
//
// Folds of a later page (the reasoning of an answer, the traffic of a tool)
// are to join as kinds of their own, each written as a <details> block with
// its summary, which notes apps show folded.
struct NoteItem
{
    enum class Kind
    {
        MESSAGE, // a heading naming sender and time, the text, the images
        NOTICE,  // the page's text when the conversation shows no message
    };

    Kind kind = Kind::MESSAGE;
    QString heading;                 // "You 14/11/2023 @ 22:13:20", as the page's header reads
    std::string markdown;            // the text as the page's converter gets it; may be empty
    std::vector<std::string> images; // relative addresses of the copies, in order
};
