#include "ConversationPageSchemeHandler.h"

#include "LocalMathJax.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

using namespace Qt::Literals::StringLiterals;

void ConversationPageSchemeHandler::register_scheme()
{
    if (!QWebEngineUrlScheme::schemeByName(SCHEME).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(SCHEME);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Its pages are a secure context, like those of an https site, so MathJax
    // and its fonts load from https under the same rules as on the web. The
    // page (host "page") loads MathJax from another origin (host "mathjax")
    // with crossorigin="anonymous", and fonts load in CORS mode anyway: the
    // engine answers such requests of the scheme with an
    // Access-Control-Allow-Origin header only when CORS is enabled for it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

ConversationPageSchemeHandler*
ConversationPageSchemeHandler::for_profile(QWebEngineProfile* profile)
{
    const QByteArray scheme(SCHEME);
    if (auto* installed = qobject_cast<ConversationPageSchemeHandler*>(
            const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(scheme))))
        return installed;
    auto* handler = new ConversationPageSchemeHandler(profile);
    profile->installUrlSchemeHandler(scheme, handler);
    return handler;
}

ConversationPageSchemeHandler::ConversationPageSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_mathjax(LocalMathJax::directory())
{}

QUrl ConversationPageSchemeHandler::publish(QByteArray html)
{
    const quint64 serial = m_next_serial++;
    m_pages.emplace(serial, std::move(html));
    QUrl url;
    url.setScheme(QLatin1StringView(SCHEME));
    url.setHost(QLatin1StringView(PAGE_HOST));
    url.setPath(u"/"_s + QString::number(serial));
    return url;
}

void ConversationPageSchemeHandler::withdraw(const QUrl& url)
{
    m_pages.erase(serial_of(url));
}

quint64 ConversationPageSchemeHandler::serial_of(const QUrl& url)
{
    if (url.scheme() != QLatin1StringView(SCHEME) || url.host() != QLatin1StringView(PAGE_HOST))
        return 0;
    bool ok = false;
    const quint64 serial = url.path().mid(1).toULongLong(&ok);
    return ok && url.path().startsWith(u'/') ? serial : 0;
}

void ConversationPageSchemeHandler::serve_host(const QString& host,
                                               QWebEngineUrlSchemeHandler* handler)
{
    m_hosts[host] = handler;
}

void ConversationPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QString host = job->requestUrl().host();
    if (host == QLatin1StringView(LocalMathJax::HOST)) {
        m_mathjax.serve(job);
        return;
    }
    if (host != QLatin1StringView(PAGE_HOST)) {
        const auto served = m_hosts.find(host);
        if (served != m_hosts.end() && served->second)
            served->second->requestStarted(job);
        else
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto page = m_pages.find(serial_of(job->requestUrl()));
    if (page == m_pages.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer shares the page's bytes (implicitly shared QByteArray), so a
    // withdrawal while the engine still reads does not pull them away.
    auto* body = new QBuffer(job);
    body->setData(page->second);
    body->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", body);
}
