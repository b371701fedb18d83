#pragma once

#include "NoteItem.h"

#include <QString>
#include <RecordView.h>
#include <string>
#include <string_view>
#include <vector>

class ImageLinker;
class MediaLinker;

// One conversation as a Markdown note for notes apps: YAML front matter
// (title, created and updated as ISO 8601 times with their offset, the
// conversation's id and its model when the export names them), the title as
// a heading, then each item of the page in page order.
class MarkdownNote final
{
public:
    MarkdownNote() = delete;

    // The items of the page of `conversation`, as the page renderer writes
    // them (PageItemGrouper): each message that shows anything, its text
    // with its citations rewritten and its formulas between dollars, code as
    // fenced code; error notes; reasoning and tool traffic as folds; canvas
    // documents as they stand; the marks of branches. Or the page's notice.
    // `images` and `media` give the copies' addresses (none without them).
    static std::vector<NoteItem> items_of(RecordView conversation, ImageLinker* images,
                                          MediaLinker* media = nullptr);

    static std::string front_matter(RecordView conversation);
    static std::string document(RecordView conversation, const std::vector<NoteItem>& items);

    // The Markdown of one item, ending in a blank line: a message, an error
    // note or a canvas card under a heading, a fold as a <details> block of
    // its entries, each entry's header a strong line.
    static std::string item_text(const NoteItem& item);

    // A YAML double-quoted scalar holding `utf8`: every character that YAML
    // does not allow raw, and every line break, escaped.
    static std::string yaml_quoted(std::string_view utf8);

    // The value of a conversation's time member (seconds since the epoch, or
    // an ISO 8601 text) as ISO 8601 with the offset of its zone: the
    // machine's local zone for seconds and for a text without offset. Empty
    // when the value is no time.
    static QString iso_time(RecordView value);

private:
    struct Writing
    {
        bool in_fold = false;
        // Every text as typed (NoteMarkdown::literal), links and all.
        bool literal = false;
    };
    static std::string item_text(const NoteItem& item, Writing writing);
};
