#pragma once

#include "MathJaxFiles.h"

#include <map>
#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

// The application's own scheme. It serves conversation pages under
// vellumine://page/<serial>, each kept until its publisher withdraws it, and
// the files of the local MathJax copy under vellumine://mathjax/<path>. One
// handler serves every view of a profile.
class ConversationPageSchemeHandler final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationPageSchemeHandler)

public:
    static constexpr const char* SCHEME = "vellumine";
    static constexpr const char* PAGE_HOST = "page";

    // Makes the scheme known to the web engine. Must run before the
    // QApplication object exists; running it again does nothing.
    static void register_scheme();

    // The profile's handler of the scheme, installed on first use and owned by
    // the profile.
    static ConversationPageSchemeHandler* for_profile(QWebEngineProfile* profile);

    // Keeps `html` (UTF-8) and returns the URL that serves it.
    QUrl publish(QByteArray html);
    // Forgets the page behind `url`; requests for it fail from then on.
    void withdraw(const QUrl& url);
    qsizetype page_count() const { return static_cast<qsizetype>(m_pages.size()); }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    explicit ConversationPageSchemeHandler(QObject* parent);
    static quint64 serial_of(const QUrl& url);
    void serve_page(QWebEngineUrlRequestJob* job) const;

    std::map<quint64, QByteArray> m_pages;
    const MathJaxFiles m_mathjax;
    quint64 m_next_serial = 1;
};
