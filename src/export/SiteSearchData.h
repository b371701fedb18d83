#pragma once

#include <ConversationRecord.h>
#include <QByteArray>
#include <QString>
#include <QStringList>

// What the index of an exported site searches: for every conversation of the
// list, the title text T and the content text C as the window's search
// compares them, lower-cased already by the search's own rules
// (TextRules::lower_cased), so that the index's script only lower-cases the
// query. Built when the site is written, since the texts of a conversation
// are no part of its page.
//
// A page read from disk may load scripts but not read files, so the data are
// scripts beside the index, each a piece of the list that adds itself to the
// global array `vellumineSearchPieces` as {first: <position of its first
// conversation>, texts: [T, C, T, C, ...]}. Pieces keep each script small
// enough for the engine to parse on its own while the others load.
class SiteSearchData final
{
public:
    SiteSearchData() = delete;

    static constexpr qsizetype CONVERSATIONS_PER_PIECE = 200;

    static qsizetype piece_count(qsizetype conversation_count);
    // "search-data-001.js" for piece 0; as wide as the count needs, at least
    // three digits.
    static QString piece_file_name(qsizetype piece, qsizetype piece_count);

    // The script of piece `piece` of `conversations`, whose list titles (as
    // generate_title gives them) are `titles`. The texts are made on the
    // global thread pool.
    static QByteArray piece_script(const ConversationList& conversations, const QStringList& titles,
                                   qsizetype piece);
};
