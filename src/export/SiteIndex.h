#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The index page of an exported site, index.html, in the window's look: the
// sidebar's header, the search field with its Clear button and the
// conversation list, newest first, each entry the list entry's text linking
// to its page.
//
// The field searches as the window's search does, on every change of its
// text: the same title and content texts (SiteSearchData), trimmed and
// lower-cased query, plain substring tests, the entries of the hits headed by
// "[Title]", "[Content]" or "[Title + Content]" in list order, the others
// hidden, and "No conversations matched your search" when nothing is found.
// An address ending in #q=<query> (percent-encoded) opens the index with that
// query in the field and applied; typing keeps the address's query up to date,
// so that a search can be bookmarked.
class SiteIndex final
{
public:
    static constexpr QLatin1StringView FILE_NAME{"index.html"};

    struct Entry
    {
        QString title;     // the list entry's text
        QString page_file; // the page's name, beside the index
    };

    // `search_scripts` are the files of the search data, in order.
    SiteIndex(QList<Entry> entries, QStringList search_scripts);
    Q_DISABLE_COPY_MOVE(SiteIndex)

    // HTML shown at the top of the index, under its header and above the
    // search field, in the order added (a summary of the export, charts of
    // it); written into the page as given.
    void add_top_section(const QString& html);

    QString document() const;

private:
    const QList<Entry> m_entries;
    const QStringList m_search_scripts;
    QStringList m_top_sections;
};
