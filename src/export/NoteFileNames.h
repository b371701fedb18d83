#pragma once

#include <QString>
#include <QStringList>

// The file names of a Markdown export's notes, one per conversation, made
// from the conversations' titles: letters, digits and marks of any script,
// "-" and "_" only (everything else, spaces too, becomes "-"), at most
// MAX_STEM_BYTES bytes of UTF-8 before ".md", so that a name is valid on
// every common file system, never leaves the folder and needs no quoting in a
// link. Names are unique ignoring case (for case-insensitive file systems)
// and never those of the index or of a device name that Windows reserves.
//
// A name depends only on the titles, so the same export gives the same names
// on every run. Where titles make the same name, the oldest conversation
// keeps it and the later ones get "-2", "-3" and so on, so that the notes of
// an export keep their names when a later export adds newer conversations.
class NoteFileNames final
{
public:
    NoteFileNames() = delete;

    static constexpr qsizetype MAX_STEM_BYTES = 100;

    // The name before ".md" that `title` makes, before names are made unique.
    static QString stem_of(const QString& title);

    // The names of notes whose titles are `titles`, newest first (the list's
    // order); the result is in the same order.
    static QStringList assign(const QStringList& titles, const QStringList& taken = {});
};
