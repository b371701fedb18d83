#include "ConversationPagePresenter.h"

#include "ConversationPageSchemeHandler.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// setHtml navigates to "data:text/html;charset=UTF-8," followed by the page's
// UTF-8 bytes, percent-encoded except for the unreserved characters.
constexpr qsizetype DATA_URL_PREFIX_LENGTH = sizeof("data:text/html;charset=UTF-8,") - 1;

constexpr bool is_unreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

ConversationPagePresenter::ConversationPagePresenter(QWebEngineView* view) : m_view(view) {}

ConversationPagePresenter::~ConversationPagePresenter()
{
    withdraw_published_page();
}

qsizetype ConversationPagePresenter::data_url_length(const QByteArray& utf8)
{
    qsizetype length = DATA_URL_PREFIX_LENGTH;
    for (const char c : utf8)
        length += is_unreserved(c) ? 1 : 3;
    return length;
}

bool ConversationPagePresenter::fits_set_html(const QByteArray& utf8)
{
    // Every byte takes at least one character; skip the count for pages that
    // cannot fit anyway.
    return utf8.size() < DATA_URL_LIMIT && data_url_length(utf8) <= DATA_URL_LIMIT;
}

void ConversationPagePresenter::show_page(const QString& html)
{
    QByteArray utf8 = html.toUtf8();
    // The previous large page stays published until the new one is handed
    // over, so it is never pulled from under a view that still shows it.
    const QUrl previous = m_published;
    m_published.clear();
    if (fits_set_html(utf8)) {
        m_view->setHtml(html);
    } else {
        if (!m_handler)
            m_handler = ConversationPageSchemeHandler::for_profile(m_view->page()->profile());
        m_published = m_handler->publish(std::move(utf8));
        m_view->setUrl(m_published);
    }
    if (m_handler && !previous.isEmpty())
        m_handler->withdraw(previous);
}

void ConversationPagePresenter::withdraw_published_page()
{
    if (m_handler && !m_published.isEmpty())
        m_handler->withdraw(m_published);
    m_published.clear();
}
