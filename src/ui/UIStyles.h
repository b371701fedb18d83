#pragma once

#include <QString>

// The style sheet of the main window. It is set on the window, not on the
// application object, so it reaches the window's widgets and the dialogs opened
// with the window as parent, and nothing else.
class UIStyles final
{
public:
    UIStyles() = delete;

    static QString get_stylesheet();
};
