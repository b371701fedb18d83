#include "ConversationPage.h"

#include "ConversationPageSchemeHandler.h"

#include <QDesktopServices>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

using namespace Qt::Literals::StringLiterals;

namespace {

// Some link targets never reach acceptNavigationRequest: the renderer turns a
// relative link of a data: page, an empty one or about:blank into a load of
// about:blank that replaces the conversation. This guard, run in its own
// script world, keeps every link click except web and mail addresses (which
// the page hands on) and places in the same page from starting a load at all.
const auto LINK_GUARD = uR"js(
document.addEventListener('click', function (event) {
    var link = event.target instanceof Element ? event.target.closest('a[href], area[href]') : null;
    if (!link || link.getAttribute('href').charAt(0) === '#')
        return;
    if (!/^(https?|mailto):$/.test(link.protocol))
        event.preventDefault();
}, true);
)js"_s;

} // namespace

ConversationPage::ConversationPage(QObject* parent)
    : QWebEnginePage(parent), m_open_url([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    QWebEngineScript guard;
    guard.setName(u"vellumine-link-guard"_s);
    guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    guard.setWorldId(QWebEngineScript::ApplicationWorld);
    guard.setRunsOnSubFrames(true);
    guard.setSourceCode(LINK_GUARD);
    scripts().insert(guard);
}

void ConversationPage::set_url_opener(UrlOpener opener)
{
    m_open_url = std::move(opener);
}

bool ConversationPage::is_external_link(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s;
}

bool ConversationPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                               bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked) {
        if (is_external_link(url))
            m_open_url(url);
        return false;
    }
    // Loads that the application starts (setHtml, setUrl) come as typed
    // navigations of the main frame to a data: URL or a page of our scheme;
    // page scripts, forms and redirects cannot produce that combination.
    if (type != NavigationTypeTyped || !isMainFrame)
        return false;
    const QString scheme = url.scheme();
    return scheme == u"data"_s ||
           scheme == QLatin1StringView(ConversationPageSchemeHandler::SCHEME);
}

QWebEnginePage* ConversationPage::createWindow(WebWindowType)
{
    return nullptr;
}
