#include "ConversationPage.h"

#include "ConversationPageSchemeHandler.h"

#include <algorithm>
#include <QDesktopServices>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

using namespace Qt::Literals::StringLiterals;

namespace {

// Some link targets never reach acceptNavigationRequest: the renderer turns a
// relative link of a data: page, an empty one or about:blank into a load of
// about:blank that replaces the conversation. This guard, run in its own
// script world, keeps every link click except web and mail addresses and
// attachment chips (which the page hands on), conversation links (which go to
// their handler) and places in the same page from starting a load at all.
const auto LINK_GUARD = uR"js(
document.addEventListener('click', function (event) {
    var link = event.target instanceof Element ? event.target.closest('a[href], area[href]') : null;
    if (!link || link.getAttribute('href').charAt(0) === '#')
        return;
    if (link.protocol === 'vellumine:' &&
        (link.host === 'attachment' || link.host === 'conversation'))
        return;
    if (!/^(https?|mailto):$/.test(link.protocol))
        event.preventDefault();
}, true);
)js"_s;

// The engine lays out a whole page before it finishes loading it, and for a
// long conversation that is almost all of the wait: shaping the text of
// thousands of messages that are far below the screen. This sheet, adopted by
// the document (so it is no part of the page's DOM), lets the engine skip the
// layout of message blocks until they come near the screen
// (content-visibility: auto). It leaves what is painted as it was: the first
// FIRST_BLOCKS blocks, more than any screen holds, are laid out as usual, so
// the first screen is the same; after the load, in idle time, slice after
// slice of the other blocks is laid out too, until the sheet is gone and the
// page is laid out exactly as without it (its height, content that runs wider
// than a block, the margin after the last block).
const auto OFF_SCREEN_LAYOUT = uR"js(
(function () {
    var FIRST_BLOCKS = 40, SLICE = 50;
    var from = FIRST_BLOCKS + 1;
    var sheet = new CSSStyleSheet();
    function skip_from(block) {
        sheet.replaceSync(':is(.user-message, .assistant-message):nth-of-type(n + ' + block + ') ' +
                          '{ content-visibility: auto; contain-intrinsic-size: auto 300px; }');
    }
    function lay_out_next_slice() {
        from += SLICE;
        if (!document.body || from > document.body.childElementCount) {
            document.adoptedStyleSheets =
                document.adoptedStyleSheets.filter(function (other) { return other !== sheet; });
            return;
        }
        skip_from(from);
        requestIdleCallback(lay_out_next_slice);
    }
    skip_from(from);
    document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
    window.addEventListener('load', function () { requestIdleCallback(lay_out_next_slice); });
})();
)js"_s;

// A script of the view, run in its own world as each document is created, so
// the page's own scripts neither see nor change it.
QWebEngineScript view_script(const QString& name, const QString& source, bool on_sub_frames)
{
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(on_sub_frames);
    script.setSourceCode(source);
    return script;
}

} // namespace

ConversationPage::ConversationPage(QObject* parent)
    : QWebEnginePage(parent), m_open_url([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    scripts().insert(view_script(u"vellumine-link-guard"_s, LINK_GUARD, true));
    scripts().insert(view_script(u"vellumine-off-screen-layout"_s, OFF_SCREEN_LAYOUT, false));
}

void ConversationPage::set_url_opener(UrlOpener opener)
{
    m_open_url = std::move(opener);
}

void ConversationPage::set_attachment_opener(UrlOpener opener)
{
    m_open_attachment = std::move(opener);
}

bool ConversationPage::is_attachment_link(const QUrl& url)
{
    return url.scheme() == QLatin1StringView(ConversationPageSchemeHandler::SCHEME) &&
           url.host() == u"attachment"_s;
}

void ConversationPage::set_conversation_link_handler(ConversationLinkHandler handler)
{
    m_conversation_link = std::move(handler);
}

QUrl ConversationPage::conversation_link(std::size_t index)
{
    QUrl url;
    url.setScheme(QLatin1StringView(ConversationPageSchemeHandler::SCHEME));
    url.setHost(QLatin1StringView(CONVERSATION_LINK_HOST));
    url.setPath(u"/"_s + QString::number(index));
    return url;
}

std::optional<std::size_t> ConversationPage::conversation_link_index(const QUrl& url)
{
    if (url.scheme() != QLatin1StringView(ConversationPageSchemeHandler::SCHEME) ||
        url.host() != QLatin1StringView(CONVERSATION_LINK_HOST) || url.hasQuery() ||
        url.hasFragment() || !url.path().startsWith(u'/'))
        return std::nullopt;
    const QString digits = url.path().mid(1);
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(),
                                         [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qulonglong index = digits.toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<std::size_t>(index);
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
        else if (is_attachment_link(url) && m_open_attachment)
            m_open_attachment(url);
        else if (isMainFrame && conversation_link_index(url) && m_conversation_link)
            m_conversation_link(url);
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
