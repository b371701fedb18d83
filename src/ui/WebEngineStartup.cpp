#include "WebEngineStartup.h"

#include "ConversationPageSchemeHandler.h"

#include <QCoreApplication>
#include <unistd.h>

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

    // Custom schemes are fixed when the web engine starts up with the
    // application object; large conversation pages are served on this one.
    ConversationPageSchemeHandler::register_scheme();
}
