#pragma once

#include "ImageLinker.h"

#include <memory>
#include <QWebEngineUrlSchemeHandler>

class ExportImageFiles;
class QWebEngineProfile;

// Shows the images of the export the window reads: the page links each image
// as vellumine://image/<file ID> (ImageLinker), and the web view's requests
// for those addresses are answered with the file's bytes, read from the
// archive or the export's folder at that moment. Only files that are images
// by their bytes, within the size cap, are linked or served.
class ExportImageSchemeHandler final : public QWebEngineUrlSchemeHandler, public ImageLinker
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportImageSchemeHandler)

public:
    static constexpr const char* IMAGE_HOST = "image";

    explicit ExportImageSchemeHandler(QObject* parent = nullptr);
    ~ExportImageSchemeHandler() override;

    // Takes the requests for the image host of the profile's scheme handler.
    void serve_on(QWebEngineProfile* profile);

    // The images of the export read from `export_path` from now on, in place
    // of the previous export's.
    void show_export(const QString& export_path);

    std::string image_address(std::string_view file_id) override;
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::unique_ptr<ExportImageFiles> m_files;
};
