#pragma once

#include <functional>
#include <QDir>
#include <QString>
#include <QStringList>

// Writes a conversation list as a folder of standalone HTML documents:
// index.html, linking to one page per conversation. Pages are named by their
// position in the list only, so no title ever becomes part of a path.
class SiteExport final
{
public:
    static constexpr QLatin1StringView INDEX_FILE{"index.html"};
    // The folder the pages' images are copied into (SiteImageCopier).
    static constexpr QLatin1StringView IMAGES_FOLDER{"images"};
    // The folders of the pages' recordings and attachments (SiteMediaCopier).
    static constexpr QLatin1StringView AUDIO_FOLDER{"audio"};
    static constexpr QLatin1StringView ATTACHMENTS_FOLDER{"attachments"};

    // Gives the page of the conversation at a position; called once per
    // position, in order, so no more than one page is held at a time.
    using PageSource = std::function<QString(qsizetype position)>;
    using ProgressSink = std::function<void(qsizetype written)>;

    explicit SiteExport(const QString& directory);
    Q_DISABLE_COPY_MOVE(SiteExport)

    // Writes the index and every page. `titles` are the list entries' texts,
    // newest first. Without `force` nothing is written when any of the files,
    // or the images, audio or attachments folder, exists already. Gives false with a message in
    // `error` on failure.
    bool write(const QStringList& titles, const PageSource& page_of, bool force,
               const ProgressSink& progress, QString* error) const;

    // "conversation-0001.html" for position 0; the number grows wider than
    // four digits only for lists that need it, and then all names share the
    // width so that they sort in list order.
    static QString page_file_name(qsizetype position, qsizetype count);

    static QString index_document(const QStringList& titles);
    // `page` is the renderer's text: a <body> element, or a notice heading
    // that is given a body of its own here.
    static QString page_document(const QString& title, const QString& page);

private:
    bool write_file(const QString& name, const QString& content, QString* error) const;

    const QDir m_directory;
};
