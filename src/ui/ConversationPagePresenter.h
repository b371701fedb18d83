#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

class ConversationPageSchemeHandler;
class QWebEngineView;

// Hands conversation pages to a web view. Every page is published on the
// application's scheme and loaded from there: unlike setHtml's data: URL it
// has no size limit, the engine need not encode and decode the whole page as
// a URL, and consecutive pages share one origin and so one renderer process
// (a data: page after a page of the scheme, or the other way round, starts a
// new one). The view drops what it showed and starts at the top of the new page.
class ConversationPagePresenter final
{
    Q_DISABLE_COPY_MOVE(ConversationPagePresenter)

public:
    explicit ConversationPagePresenter(QWebEngineView* view);
    ~ConversationPagePresenter();

    // Gives the address the page is served at, until the next page replaces it.
    QUrl show_page(const QString& html);

private:
    void withdraw_published_page();

    QWebEngineView* m_view;
    QPointer<ConversationPageSchemeHandler> m_handler;
    QUrl m_published;
};
