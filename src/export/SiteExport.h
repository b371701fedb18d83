#pragma once

#include <ConversationRecord.h>
#include <functional>
#include <QString>
#include <QStringList>

class ExportFolder;
class SiteMathJax;

// Writes a conversation list as a folder that opens anywhere from disk, with
// no network: index.html (SiteIndex) with its search data (SiteSearchData),
// one standalone HTML page per conversation, each linking back to the index,
// with their one script (SitePageScript), the statistics page (SiteStatisticsPage) and the site's
// one copy of MathJax (SiteMathJax). Pages are named by their position in the list only, so no
// title ever becomes part of a path.
class SiteExport final
{
public:
    // Gives the page of the conversation at a position; called once per
    // position, in order, so no more than one page is held at a time.
    using PageSource = std::function<QString(qsizetype position)>;
    // Told how many of `total()` steps (pages, pieces of search data) are done.
    using ProgressSink = std::function<void(qsizetype done)>;

    // Both must outlive the export.
    SiteExport(const ExportFolder& folder, const SiteMathJax& mathjax);
    Q_DISABLE_COPY_MOVE(SiteExport)

    // Writes the site of `conversations`, whose list entries' texts are
    // `titles` (newest first). Without `force` nothing is written when any of
    // its files or folders exists already, the folders of the copied images,
    // recordings and attachments (MediaCopier) among them. False with a
    // message in `error` on failure.
    bool write(const ConversationList& conversations, const QStringList& titles,
               const PageSource& page_of, bool force, const ProgressSink& progress,
               QString* error) const;

    static qsizetype step_count(qsizetype conversation_count);

    // "conversation-0001.html" for position 0; the number grows wider than
    // four digits only for lists that need it, and then all names share the
    // width so that they sort in list order.
    static QString page_file_name(qsizetype position, qsizetype count);

    // `page` is the renderer's text: a <body> element, or a notice heading
    // that is given a body of its own here. Either way the body begins with
    // a link back to the index; the head carries what the page needs to be
    // shown by the index (SitePageScript).
    static QString page_document(const QString& title, const QString& page);

private:
    const ExportFolder& m_folder;
    const SiteMathJax& m_mathjax;
};
