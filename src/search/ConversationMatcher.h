#pragma once

#include "SearchMatchType.h"

#include <ConversationRecord.h>
#include <cstddef>
#include <QString>
#include <string_view>
#include <vector>

// One conversation in which a query was found.
struct ConversationHit
{
    std::size_t index; // position of the record in the searched list
    QString title;     // generate_title of the record, as its list entry shows it
    bool title_hit;    // at least one of the two holds
    bool content_hit;

    SearchMatchType match_type() const { return match_type_of(title_hit, content_hit); }
};

// Finds a query in the titles and content texts of conversation records,
// without any widget, so the viewer's search and the command-line tool agree.
// A hit is where the lower-cased query (TextRules::lower_cased: the full
// lower-case mapping, not case folding) is a plain substring of the
// lower-cased text. The title is lower-cased whole; the content text is
// never built or lower-cased whole: its messages are searched in place
// (AsciiQueryFinder, UnicodeQueryFinder), with the lower case of their ends
// kept for hits across the joins. Nothing is kept between calls.
class ConversationMatcher final
{
public:
    ConversationMatcher() = delete;

    // The hits among `conversations`, in list order. `query` is taken as
    // given (the caller trims it); an empty query occurs everywhere.
    // The records are tested on the global thread pool; the call returns only
    // once all of them are done, and the calling thread takes part.
    static std::vector<ConversationHit> find_hits(const ConversationList& conversations,
                                                  const QString& query);

    // The two tests for one record, `lowered_query` already lower-cased.
    static bool occurs_in_title(const QString& title, std::string_view lowered_query);
    static bool occurs_in_content(RecordView conversation, std::string_view lowered_query);
};
