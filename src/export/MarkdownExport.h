#pragma once

#include <ConversationRecord.h>
#include <functional>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <string>

class ExportFolder;
class ImageLinker;
class MediaLinker;

// Writes a conversation list as a folder of Markdown notes for notes apps:
// one note per conversation (MarkdownNote), named from its title
// (NoteFileNames), the images, recordings and attachments its messages show
// copied beside them, and index.md, which links every note, newest first,
// with the figures of the statistics page under the list.
class MarkdownExport final
{
public:
    static constexpr QLatin1StringView INDEX_FILE{"index.md"};

    using ProgressSink = std::function<void(qsizetype written)>;

    // `folder` must outlive the export.
    explicit MarkdownExport(const ExportFolder& folder);
    Q_DISABLE_COPY_MOVE(MarkdownExport)

    // The notes' file names for `conversations`, in list order.
    static QStringList file_names(const ConversationList& conversations);

    // Writes the notes of `conversations`, whose list entries' texts are
    // `titles`. `images` and `media` write the copies into the folder and
    // give their relative addresses (MediaCopier). Without `force` nothing is
    // written when any of the files, or the folders of the copies, exists
    // already. False with a message in `error` on failure.
    bool write(const ConversationList& conversations, const QStringList& titles,
               ImageLinker& images, MediaLinker& media, bool force, const ProgressSink& progress,
               QString* error) const;

    // index.md: a heading and a list of links, `titles` linking `files`,
    // then `after_list` (Markdown, the figures of the list).
    static QString index_document(const QStringList& titles, const QStringList& files,
                                  const std::string& after_list = {});

private:
    const ExportFolder& m_folder;
};
