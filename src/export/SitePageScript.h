#pragma once

#include <QByteArray>
#include <QLatin1StringView>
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

    // The conversation pages' script, one file beside them.
    static constexpr QLatin1StringView FILE_NAME{"conversation-page.js"};

    // The script of FILE_NAME: it highlights the address's query in the
    // messages as the window's renderer highlights the current query
    // (ConversationRenderer), and opens the folds that then hold a highlight;
    // in a frame, links to other documents open in a new window, so that the
    // index stays.
    static QByteArray conversation_script();
    // What a conversation page carries in its head: a rule and the script.
    static QString conversation_head();

    // What the statistics page carries in its head, its script inline: its
    // links to conversations lead to the index (`<base target="_top">` makes
    // them leave the frame) and carry the address's query along, so that the
    // index keeps its search.
    static QString statistics_head();
};
