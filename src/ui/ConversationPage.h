#pragma once

#include <functional>
#include <QUrl>
#include <QWebEnginePage>

// The web page of the chat area. It shows only what the application loads
// into it: a click on a web or mail link hands the address to the user's
// browser or mail program, and a click on an attachment's chip
// (vellumine://attachment/<file ID>) hands its address to the attachment
// opener, both leaving the conversation in view; every other navigation
// away from the page and every new window is refused.
class ConversationPage final : public QWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationPage)

public:
    using UrlOpener = std::function<void(const QUrl&)>;

    // The page lives in the default profile, like a view's own page.
    explicit ConversationPage(QObject* parent = nullptr);

    // Replaces QDesktopServices::openUrl as the way links leave the page.
    void set_url_opener(UrlOpener opener);
    // Takes the addresses of attachment chips clicked; without one they do nothing.
    void set_attachment_opener(UrlOpener opener);

    static bool is_external_link(const QUrl& url);
    static bool is_attachment_link(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    UrlOpener m_open_url;
    UrlOpener m_open_attachment;
};
