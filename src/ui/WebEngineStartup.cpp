#include "WebEngineStartup.h"

#include "ConversationPageSchemeHandler.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQuickWidget>
#include <unistd.h>

using namespace Qt::StringLiterals;

void WebEngineStartup::prepare_before_application()
{
    // The web engine's GPU process shares its OpenGL contexts with the widgets;
    // the attribute only takes effect when set before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // Chromium refuses to start its sandbox for the root user, and then the web
    // view stays blank. Only then is the sandbox switched off; for every other
    // user it stays as the web engine sets it up.
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }

    // Qt WebEngine 6.4 on Linux gives screen readers nothing of its pages
    // unless this is set. Set, it builds a page's accessibility tree only
    // while an assistive technology is active on the accessibility bus, so it
    // costs nothing otherwise. A value given in the environment stays.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY")) {
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    }

    // The web engine describes its graphics set-up at every start; a start
    // that goes well says nothing. Rules in QT_LOGGING_RULES or a logging
    // configuration still come after these and win.
    QLoggingCategory::setFilterRules(u"qt.webenginecontext.info=false"_s);

    // Custom schemes are fixed when the web engine starts up with the
    // application object; large conversation pages are served on this one.
    ConversationPageSchemeHandler::register_scheme();
}

void WebEngineStartup::prepare_window(QWidget& window)
{
    // The view's renderer is a widget that draws through the graphics API
    // (Qt Quick's); one such child, never shown, makes the window choose that
    // surface when it is created. It stays: the window's choice is made anew
    // whenever the window is.
    auto* surface_placeholder = new QQuickWidget(&window);
    surface_placeholder->setObjectName(u"web_view_surface_placeholder"_s);
    surface_placeholder->resize(1, 1);
    surface_placeholder->hide();
}
