#include "AppConfig.h"
#include "ApplicationFont.h"
#include "Vellumine.h"
#include "WebEngineStartup.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    WebEngineStartup::prepare_before_application();

    QApplication application(argc, argv);
    QApplication::setApplicationName(AppConfig::WINDOW_TITLE);
    QApplication::setApplicationVersion(QStringLiteral(VELLUMINE_VERSION));
    QApplication::setOrganizationName(u"Brackenfold"_s);
    // Before the first widget, so that every widget without a font of its own
    // starts from it.
    QApplication::setFont(setup_application_font());

    Vellumine window;
    // The title comes from the identity set above and replaces the window's own
    // before the window is ever shown.
    window.setWindowTitle(QApplication::applicationName() + u' ' +
                          QApplication::applicationVersion() + u" by "_s +
                          QApplication::organizationName());
    window.show();
    // Qt has taken its own options out of the arguments already; the rest
    // name exports to load as one list, as a file manager passes them. The
    // load's notices arrive once the event loop runs, in the shown window.
    window.load_files(QApplication::arguments().mid(1));
    return QApplication::exec();
}
