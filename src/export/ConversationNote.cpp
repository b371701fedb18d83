#include "ConversationNote.h"

#include "ExportFolder.h"
#include "MarkdownNote.h"
#include "MediaCopier.h"
#include "NoteFileNames.h"

#include <ConversationProcessor.h>
#include <memory>
#include <QFileInfo>

bool ConversationNote::write(RecordView conversation, ExportFiles* files, const QString& note_path,
                             qsizetype* copied, QString* error)
{
    const QFileInfo note(note_path);
    // The folder is the user's, with files of their own, perhaps a link
    // named "images" too: a copy never takes the place of what is there.
    // The note itself may replace its namesake, as the save dialog asked.
    const ExportFolder shared_folder(note.absolutePath(), {}, ExportFolder::Existing::KEPT);
    const ExportFolder folder(note.absolutePath());
    std::unique_ptr<MediaCopier> copier;
    if (files != nullptr)
        copier = std::make_unique<MediaCopier>(*files, shared_folder);
    const std::string text = MarkdownNote::document(
        conversation, MarkdownNote::items_of(conversation, copier.get(), copier.get()));
    if (copied != nullptr)
        *copied = copier ? copier->copied_count() : 0;
    if (!folder.write_file(note.fileName(),
                           QByteArray(text.data(), static_cast<qsizetype>(text.size())), error)) {
        return false;
    }
    // A copy that failed leaves its link out of the note, which is written
    // all the same; the user learns which file is missing.
    if (copier && !copier->error().isEmpty()) {
        if (error != nullptr)
            *error = copier->error();
        return false;
    }
    return true;
}

std::string ConversationNote::text_without_files(RecordView conversation)
{
    return MarkdownNote::document(conversation,
                                  MarkdownNote::items_of(conversation, nullptr, nullptr));
}

QString ConversationNote::file_name(RecordView conversation, QLatin1StringView suffix)
{
    return NoteFileNames::stem_of(ConversationProcessor::title_text(conversation)) + suffix;
}
