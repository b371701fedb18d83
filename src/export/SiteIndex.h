#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

// The index page of an exported site, index.html, laid out and styled as the
// window: the sidebar (its header, the search field with its Clear button, a
// "Statistics" link and the conversation list, newest first, each entry the
// list entry's text linking to its page) and the chat area beside it, which
// shows the page of the entry clicked in a frame under a header that reads
// the entry's text. Below 700 pixels of width the two take turns, the chat
// header then leading back to the list.
//
// The field searches as the window's search does, on every change of its
// text: the same title and content texts (SiteSearchData), trimmed and
// lower-cased query, plain substring tests, the entries of the hits headed by
// "[Title]", "[Content]" or "[Title + Content]" in list order, the others
// hidden, and "No conversations matched your search" when nothing is found.
// As in the window, the chat area then shows the first hit, the query
// highlighted, and a click on an entry shows that one. The arrow keys move
// the current entry, in the field and in the list, and Enter shows it.
//
// The address holds the state, so that it can be bookmarked and so that the
// browser's back and forward move between the conversations shown:
// #q=<query> for the field's text (percent-encoded), #c=<page file> for the
// page shown when it is not simply the first entry, and #q=<query>&c=<page
// file> for both. Each page shown by a click or a key is a new entry of the
// history; each change of the search replaces the current one. Only the
// site's own page files are taken from the address.
class SiteIndex final
{
public:
    static constexpr QLatin1StringView FILE_NAME{"index.html"};

    // The way back to the index, first in the body of every other page of
    // the site; hidden when the index shows the page itself (SitePageScript).
    static constexpr QLatin1StringView WAY_BACK{
        "<nav class=\"site-index-link\" style=\"margin-bottom: 8px;\">"
        "<a href=\"index.html\">&larr; ChatGPT Conversations</a></nav>\n"};

    struct Entry
    {
        QString title;     // the list entry's text
        QString page_file; // the page's name, beside the index
    };

    // `search_scripts` are the files of the search data, in order;
    // `statistics_file` the statistics page, beside the index.
    SiteIndex(QList<Entry> entries, QStringList search_scripts, QString statistics_file);
    Q_DISABLE_COPY_MOVE(SiteIndex)

    QString document() const;

private:
    const QList<Entry> m_entries;
    const QStringList m_search_scripts;
    const QString m_statistics_file;
};
