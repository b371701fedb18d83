#pragma once

#include "ConversationPage.h"

#include <memory>
#include <optional>
#include <QPoint>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

// Small helpers for tests that drive a real QWebEngineView.
namespace WebViewTesting {

// A view of 800 x 600 pixels, shown, whose page is the application's
// ConversationPage handing clicked web and mail links to `open_url` (by
// default to nothing). The caller waits for it to be exposed.
inline std::unique_ptr<QWebEngineView>
shown_conversation_view(ConversationPage::UrlOpener open_url = [](const QUrl&) {})
{
    auto view = std::make_unique<QWebEngineView>();
    auto* page = new ConversationPage(view.get());
    page->set_url_opener(std::move(open_url));
    view->setPage(page);
    view->resize(800, 600);
    view->show();
    return view;
}

// Runs `script` in the page and waits for its result.
inline QVariant run_js(QWebEnginePage* page, const QString& script, int timeout_ms = 20000)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, timeout_ms);
    return result->value_or(QVariant());
}

// The page's HTML as the view's DOM holds it.
inline QString dom_html(QWebEnginePage* page, int timeout_ms = 20000)
{
    auto result = std::make_shared<std::optional<QString>>();
    page->toHtml([result](const QString& html) { *result = html; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, timeout_ms);
    return result->value_or(QString());
}

// Whether the page's DOM has an element matching the CSS `selector`.
inline bool has_element(QWebEnginePage* page, const QString& selector)
{
    return run_js(page, QStringLiteral("document.querySelector(%1) !== null")
                            .arg(QStringLiteral("'") + selector + QStringLiteral("'")))
        .toBool();
}

// Centre of the element with the given id, in the view's coordinates.
inline std::optional<QPoint> element_centre(QWebEnginePage* page, const QString& id)
{
    const QVariant rect =
        run_js(page, QStringLiteral(
                         "(function(){const e=document.getElementById('%1');"
                         "if(!e)return null;const r=e.getBoundingClientRect();"
                         "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()")
                         .arg(id));
    const QVariantList xy = rect.toList();
    if (xy.size() != 2)
        return std::nullopt;
    return QPoint(xy[0].toInt(), xy[1].toInt());
}

// Clicks the element with the given id with the left mouse button, as a user.
inline bool click_element(QWebEngineView* view, const QString& id)
{
    const auto centre = element_centre(view->page(), id);
    if (!centre)
        return false;
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseMove(target, *centre);
    QTest::mouseClick(target, Qt::LeftButton, {}, *centre);
    return true;
}

} // namespace WebViewTesting
