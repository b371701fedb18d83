#include "ExportImageSchemeHandler.h"

#include "ConversationPageSchemeHandler.h"
#include "ExportImageFiles.h"
#include "MessageImages.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

ExportImageSchemeHandler::ExportImageSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{}

ExportImageSchemeHandler::~ExportImageSchemeHandler() = default;

void ExportImageSchemeHandler::serve_on(QWebEngineProfile* profile)
{
    ConversationPageSchemeHandler::for_profile(profile)->serve_host(QLatin1StringView(IMAGE_HOST),
                                                                    this);
}

void ExportImageSchemeHandler::show_export(const QString& export_path)
{
    m_files = std::make_unique<ExportImageFiles>(export_path);
}

std::string ExportImageSchemeHandler::image_address(std::string_view file_id)
{
    if (!m_files || !m_files->find(file_id))
        return {};
    return scheme_address(file_id);
}

void ExportImageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QUrl url = job->requestUrl();
    // The path is "/" and the ID, nothing else: no folders, no query.
    const QByteArray id = url.path(QUrl::FullyEncoded).mid(1).toLatin1();
    const std::string_view file_id(id.constData(), static_cast<std::size_t>(id.size()));
    if (!m_files || url.hasQuery() || !url.path().startsWith(u'/') ||
        !MessageImages::is_file_id(file_id)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    std::optional<ExportImageFiles::Image> image = m_files->read(file_id);
    if (!image) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* body = new QBuffer(job);
    body->setData(std::move(image->bytes));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray(image->format.media_type.data(),
                          static_cast<qsizetype>(image->format.media_type.size())),
               body);
}
