#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <QUrl>
#include <QWebEnginePage>

// The web page of the chat area. It shows only what the application loads
// into it: a click on a web or mail link hands the address to the user's
// browser or mail program, a click on an attachment's chip
// (vellumine://attachment/<file ID>) hands its address to the attachment
// opener, both leaving the conversation in view, and a click on a
// conversation link (vellumine://conversation/<index>, which the statistics
// page carries) goes to the conversation-link handler, whose owner decides
// whether the page it came from may ask for that; every other navigation
// away from the page and every new window is refused.
class ConversationPage final : public QWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationPage)

public:
    using UrlOpener = std::function<void(const QUrl&)>;
    using ConversationLinkHandler = std::function<void(const QUrl&)>;

    static constexpr const char* CONVERSATION_LINK_HOST = "conversation";

    // The page lives in the default profile, like a view's own page.
    explicit ConversationPage(QObject* parent = nullptr);

    // Replaces QDesktopServices::openUrl as the way links leave the page.
    void set_url_opener(UrlOpener opener);
    // Takes the addresses of attachment chips clicked; without one they do nothing.
    void set_attachment_opener(UrlOpener opener);

    // Clicked conversation links go to `handler`; without one they do nothing.
    void set_conversation_link_handler(ConversationLinkHandler handler);

    static bool is_external_link(const QUrl& url);
    static bool is_attachment_link(const QUrl& url);
    // The link to the conversation at `index` of the list, and back.
    static QUrl conversation_link(std::size_t index);
    static std::optional<std::size_t> conversation_link_index(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    UrlOpener m_open_url;
    UrlOpener m_open_attachment;
    ConversationLinkHandler m_conversation_link;
};
