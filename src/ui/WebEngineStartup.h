#pragma once

class QWidget;

// What Qt WebEngine needs before the QApplication object exists. The program's
// main and every test that creates a web view call it first.
class WebEngineStartup final
{
public:
    WebEngineStartup() = delete;

    static void prepare_before_application();

    // Gives `window`, a top-level that will hold a web view, the native surface
    // the view's renderer draws into before the window is first created. The
    // renderer joins the window only after it is shown; a window created
    // without that surface is destroyed and made anew then, which a desktop
    // shows as the window closing and opening again.
    static void prepare_window(QWidget& window);
};
