#pragma once

#include <QLatin1StringView>
#include <QString>
#include <RecordView.h>
#include <string>

class ExportFiles;

// One conversation kept as a Markdown note on its own, outside an export:
// the note that the Markdown export writes for it (MarkdownNote), the same
// text byte for byte, with the images, recordings and attachments it shows
// copied into the folders beside it that the export gives them (MediaCopier:
// "images", "audio", "attachments"), so that its links are the export's.
class ConversationNote final
{
public:
    ConversationNote() = delete;

    static constexpr QLatin1StringView NOTE_SUFFIX{".md"};

    // Writes the note of `conversation` to `note_path` and its files beside
    // it, taken from `files` (none without them). False with a message in
    // `error` when the note or one of the copies could not be written;
    // `copied` tells how many files were. Nothing already beside the note is
    // removed or overwritten: a copy whose place is taken (by a link, or by
    // a file with other bytes) is not written, and is that failure.
    static bool write(RecordView conversation, ExportFiles* files, const QString& note_path,
                      qsizetype* copied, QString* error);

    // The note without any file: its images and recordings left out, its
    // attachments named (with their details) but not linked, since nothing
    // would lie at the end of a link. Otherwise the text of write().
    static std::string text_without_files(RecordView conversation);

    // A file name for one conversation's note or document: its title by the
    // rule of the notes' names (NoteFileNames), then `suffix` (".md", ".pdf").
    static QString file_name(RecordView conversation, QLatin1StringView suffix);
};
