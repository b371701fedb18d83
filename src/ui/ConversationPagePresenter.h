#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

class ConversationPageSchemeHandler;
class QWebEngineView;

// Hands conversation pages to a web view. A page whose data: URL fits the web
// engine's limit goes through setHtml; a larger one is published on the
// application's scheme and loaded from there. Either way the view drops what
// it showed and starts at the top of the new page.
class ConversationPagePresenter final
{
    Q_DISABLE_COPY_MOVE(ConversationPagePresenter)

public:
    // The longest data: URL that the web engine navigates to (url::kMaxURLChars).
    static constexpr qsizetype DATA_URL_LIMIT = 2 * 1024 * 1024;

    explicit ConversationPagePresenter(QWebEngineView* view);
    ~ConversationPagePresenter();

    void show_page(const QString& html);

    // Length of the data: URL that setHtml makes of `utf8`.
    static qsizetype data_url_length(const QByteArray& utf8);
    static bool fits_set_html(const QByteArray& utf8);

private:
    void withdraw_published_page();

    QWebEngineView* m_view;
    QPointer<ConversationPageSchemeHandler> m_handler;
    QUrl m_published;
};
