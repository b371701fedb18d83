#pragma once

#include <QString>
#include <string>
#include <vector>

// A file a user attached, as a note links it.
struct NoteAttachment
{
    std::string name;    // as the user named it
    std::string details; // what the page's chip says after the name: "PDF · 81.7 KB"
    std::string address; // the copy's relative path; empty when the export lacks the file
};

// One item of a conversation as a note holds it: what the page shows as one
// item (a message block, an error note, a fold, a canvas card), or the
// notice the page shows instead of any. Text is Markdown exactly as the
// page's converter gets it; addresses are the copies' relative paths.
struct NoteItem
{
    enum class Kind
    {
        MESSAGE, // a header naming sender and time, the text, images, recordings, attachments
        ERROR,   // a header "Error" and the time, the text
        FOLD,    // folded reasoning or tool traffic: a summary over the entries
        TEXT,    // Markdown inside a fold with no header of its own: a thought
        CANVAS,  // a canvas document's title, version and notes over the document
        NOTICE,  // the page's text when the conversation shows no message
    };

    Kind kind = Kind::MESSAGE;
    // MESSAGE and ERROR: "You 14/11/2023 @ 22:13:20", as the page's header
    // reads; FOLD: the summary line; CANVAS: the document's title.
    QString heading;
    std::string markdown; // may be empty
    std::vector<std::string> images;
    std::vector<std::string> recordings;
    std::vector<NoteAttachment> attachments;
    // CANVAS: ChatGPT's version of the document ("version 3"), and what could
    // not be replayed, one sentence each.
    std::string version;
    std::vector<std::string> notes;
    // "version 2 of 3" where the item begins an alternative of a branch.
    std::string branch;
    // FOLD: what it holds, in order; a fold without entries is a line alone.
    std::vector<NoteItem> entries;
};
