#include "ConversationPagePresenter.h"

#include "ConversationPageSchemeHandler.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

ConversationPagePresenter::ConversationPagePresenter(QWebEngineView* view) : m_view(view) {}

ConversationPagePresenter::~ConversationPagePresenter()
{
    withdraw_published_page();
}

QUrl ConversationPagePresenter::show_page(const QString& html)
{
    if (!m_handler)
        m_handler = ConversationPageSchemeHandler::for_profile(m_view->page()->profile());
    // The previous page stays published until the new one is handed over, so
    // it is never pulled from under a view that still shows it.
    const QUrl previous = m_published;
    m_published = m_handler->publish(html.toUtf8());
    m_view->setUrl(m_published);
    if (!previous.isEmpty())
        m_handler->withdraw(previous);
    return m_published;
}

void ConversationPagePresenter::withdraw_published_page()
{
    if (m_handler && !m_published.isEmpty())
        m_handler->withdraw(m_published);
    m_published.clear();
}
