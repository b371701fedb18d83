/*
 * Gives the current export's media addresses in the application's scheme and answers the web
 * view's requests for them. show_export() sets the files; after that, an address is handed out
 * only for a file that ExportFiles finds under the matching kind. A request arrives in
 * requestStarted(), which takes the file ID from the URL with file_id_of() and reads the bytes
 * anew. Attachments go another way: their IDs are remembered when linked, and linked_attachment()
 * accepts only those.
 */
#include "ExportMediaSchemeHandler.h"

#include "ConversationPageSchemeHandler.h"
#include "ExportFiles.h"
#include "MessageImages.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

ExportMediaSchemeHandler::ExportMediaSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{}

ExportMediaSchemeHandler::~ExportMediaSchemeHandler() = default;

void ExportMediaSchemeHandler::serve_on(QWebEngineProfile* profile)
{
    ConversationPageSchemeHandler* scheme = ConversationPageSchemeHandler::for_profile(profile);
    scheme->serve_host(QLatin1StringView(IMAGE_HOST), this);
    scheme->serve_host(QLatin1StringView(AUDIO_HOST), this);
}

void ExportMediaSchemeHandler::show_export(const QStringList& export_paths)
{
    m_export_paths = export_paths;
    // The previous ExportFiles is destroyed here, so a pointer taken from files() earlier must not
    // be used afterwards.
    m_files = std::make_unique<ExportFiles>(export_paths);
    // An attachment link from the previous export is refused from now on, even if the new one
    // holds the same ID, until a page links it again.
    m_linked_attachments.clear();
}

std::string ExportMediaSchemeHandler::image_address(std::string_view file_id)
{
    if (!m_files || !m_files->find(ExportFiles::Kind::IMAGE, file_id))
        return {};
    return scheme_address(file_id);
}

std::string ExportMediaSchemeHandler::audio_address(std::string_view file_id)
{
    if (!m_files || !m_files->find(ExportFiles::Kind::AUDIO, file_id))
        return {};
    return audio_scheme_address(file_id);
}

std::string ExportMediaSchemeHandler::attachment_address(std::string_view file_id, std::string_view)
{
    if (!m_files || !m_files->find(ExportFiles::Kind::ATTACHMENT, file_id))
        return {};
    m_linked_attachments.emplace(file_id);
    return attachment_scheme_address(file_id);
}

std::optional<std::string> ExportMediaSchemeHandler::linked_attachment(const QUrl& url) const
{
    std::optional<std::string> file_id = file_id_of(url, ATTACHMENT_HOST);
    if (!file_id || !m_linked_attachments.contains(*file_id))
        return std::nullopt;
    return file_id;
}

std::optional<std::string> ExportMediaSchemeHandler::file_id_of(const QUrl& url, const char* host)
{
    if (url.scheme() != QLatin1StringView(ConversationPageSchemeHandler::SCHEME) ||
        url.host() != QLatin1StringView(host) || url.hasQuery() || url.hasFragment() ||
        !url.path().startsWith(u'/'))
        return std::nullopt;
    // Fully encoded, the path is plain ASCII, so toLatin1() loses nothing and is_file_id() judges
    // percent escapes as written.
    const QByteArray id = url.path(QUrl::FullyEncoded).mid(1).toLatin1();
    std::string file_id(id.constData(), static_cast<std::size_t>(id.size()));
    if (!MessageImages::is_file_id(file_id))
        return std::nullopt;
    return file_id;
}

void ExportMediaSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QUrl url = job->requestUrl();
    const bool audio = url.host() == QLatin1StringView(AUDIO_HOST);
    // Any host but the audio one is checked against the image host, so an attachment address gives
    // no ID here and ends as not found.
    const std::optional<std::string> file_id = file_id_of(url, audio ? AUDIO_HOST : IMAGE_HOST);
    if (!m_files || !file_id) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    std::optional<ExportFiles::Content> content =
        m_files->read(audio ? ExportFiles::Kind::AUDIO : ExportFiles::Kind::IMAGE, *file_id);
    if (!content) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the buffer after this method has returned, so it lives on the heap and is
    // deleted with the job.
    auto* body = new QBuffer(job);
    body->setData(std::move(content->bytes));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray(content->format.media_type.data(),
                          static_cast<qsizetype>(content->format.media_type.size())),
               body);
}
