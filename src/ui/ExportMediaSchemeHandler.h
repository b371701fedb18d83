#pragma once

#include "ImageLinker.h"
#include "MediaLinker.h"

#include <memory>
#include <optional>
#include <QStringList>
#include <QWebEngineUrlSchemeHandler>
#include <set>
#include <string>

class ExportFiles;
class QWebEngineProfile;

// Shows the images and plays the recordings of the export the window reads:
// the page links each as vellumine://image/<file ID> or vellumine://audio/<file
// ID> (ImageLinker, MediaLinker), and the web view's requests for those
// addresses are answered with the file's bytes, read from the archive or the
// export's folder at that moment. Only files that are images or recordings by
// their bytes, within the size cap of their kind, are linked or served.
//
// Attachments are never served to the page: their chips link to
// vellumine://attachment/<file ID>, which the page hands to the window to
// open (AttachmentOpener), and only for a file linked from a page of the
// current export.
class ExportMediaSchemeHandler final : public QWebEngineUrlSchemeHandler,
                                       public ImageLinker,
                                       public MediaLinker
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportMediaSchemeHandler)

public:
    static constexpr const char* IMAGE_HOST = "image";
    static constexpr const char* AUDIO_HOST = "audio";
    static constexpr const char* ATTACHMENT_HOST = "attachment";

    explicit ExportMediaSchemeHandler(QObject* parent = nullptr);
    ~ExportMediaSchemeHandler() override;

    // Takes the requests for the image and audio hosts of the profile's
    // scheme handler.
    void serve_on(QWebEngineProfile* profile);

    // The files of the exports read from `export_paths` from now on, in
    // place of the previous load's.
    void show_export(const QStringList& export_paths);
    void show_export(const QString& export_path) { show_export(QStringList{export_path}); }

    // The files of the current export, or nullptr before the first.
    ExportFiles* files() const { return m_files.get(); }
    // The paths given to the last show_export().
    const QStringList& export_paths() const { return m_export_paths; }

    std::string image_address(std::string_view file_id) override;
    std::string audio_address(std::string_view file_id) override;
    std::string attachment_address(std::string_view file_id, std::string_view name) override;

    // The file ID of an attachment's address that a page of the current
    // export links; nothing for any other address.
    std::optional<std::string> linked_attachment(const QUrl& url) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // The file ID that a URL of the scheme names under `host`: the path is "/"
    // and the ID, nothing else, no query.
    static std::optional<std::string> file_id_of(const QUrl& url, const char* host);

private:
    QStringList m_export_paths;
    std::unique_ptr<ExportFiles> m_files;
    std::set<std::string, std::less<>> m_linked_attachments;
};
