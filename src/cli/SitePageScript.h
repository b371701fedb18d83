#pragma once

#include <QString>

// What a page of an exported site carries in its head so that the index can
// show it beside its list, in a frame, while the page still works alone.
//
// The index and the page are separate documents that browsers keep apart
// (every file opened from disk is an origin of its own), so the index tells
// the page what it needs through the page's address alone: #q=<query>,
// percent-encoded. Shown in a frame, a page hides its own way back to the
// index, which the sidebar beside it replaces.
class SitePageScript final
{
public:
    SitePageScript() = delete;

    // For a conversation page: highlights the address's query in the
    // messages as the window's renderer highlights the current query
    // (ConversationRenderer), and opens the folds that then hold a highlight;
    // in a frame, links to other documents open in a new window, so that the
    // index stays.
    static QString conversation_page();

    // For the statistics page, whose links to conversations lead to the
    // index (`<base target="_top">` makes them leave the frame): they carry
    // the address's query along, so that the index keeps its search.
    static QString statistics_page();
};
