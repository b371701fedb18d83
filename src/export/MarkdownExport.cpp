/*
 * Turns a conversation list into one Markdown file per conversation, then an index of them.
 * write() creates the folder, refuses names that are taken unless forced, and writes the notes in
 * list order; building a note's items is what calls the image and media linkers. Conversations,
 * titles and file names are matched by position, so all three must keep the same order.
 */
#include "MarkdownExport.h"

#include "ExportFolder.h"
#include "MarkdownNote.h"
#include "MediaCopier.h"
#include "NoteFileNames.h"
#include "NoteMarkdown.h"
#include "StatisticsMarkdown.h"

#include <ConversationProcessor.h>
#include <StatisticsCalculator.h>

using namespace Qt::StringLiterals;

MarkdownExport::MarkdownExport(const ExportFolder& folder) : m_folder(folder) {}

QStringList MarkdownExport::file_names(const ConversationList& conversations)
{
    QStringList titles;
    for (const ConversationRecord& record : conversations)
        titles.append(ConversationProcessor::title_text(record.value()));
    return NoteFileNames::assign(titles, {INDEX_FILE});
}

QString MarkdownExport::index_document(const QStringList& titles, const QStringList& files,
                                       const std::string& after_list)
{
    std::string index = "# ChatGPT Conversations\n\n";
    // `files` must be at least as long as `titles`, since both are read at the same index.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // File names hold letters, digits, "-" and "_" only: no destination
        // needs escaping.
        index += "- [" + NoteMarkdown::inline_text(titles.at(i)) + "](" +
                 files.at(i).toStdString() + ")\n";
    }
    if (!after_list.empty())
        index += "\n" + after_list;
    return QString::fromStdString(index);
}

bool MarkdownExport::write(const ConversationList& conversations, const QStringList& titles,
                           ImageLinker& images, MediaLinker& media, bool force,
                           const ProgressSink& progress, QString* error) const
{
    if (!m_folder.create(error))
        return false;
    const QStringList files = file_names(conversations);
    // Checked before the first note's items are built, because the linkers write copies while that
    // happens: a refusal leaves neither note nor copy behind.
    if (!force &&
        !m_folder.none_exists(QStringList{INDEX_FILE} + MediaCopier::folders() + files, error)) {
        return false;
    }
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        const RecordView conversation = conversations[i].value();
        const std::string note = MarkdownNote::document(
            conversation, MarkdownNote::items_of(conversation, &images, &media));
        if (!m_folder.write_file(files.at(static_cast<qsizetype>(i)),
                                 QByteArray(note.data(), static_cast<qsizetype>(note.size())),
                                 error)) {
            return false;
        }
        // Counts from 1: three conversations report 1, 2 and 3, and the index written after them
        // is not reported.
        if (progress)
            progress(static_cast<qsizetype>(i) + 1);
    }
    // The index goes last, so that it never links to a note that is missing.
    // The figures of the list under it, as tables of the statistics page.
    const std::string statistics =
        StatisticsMarkdown::section(StatisticsCalculator::calculate(conversations), files);
    return m_folder.write_file(INDEX_FILE, index_document(titles, files, statistics).toUtf8(),
                               error);
}
