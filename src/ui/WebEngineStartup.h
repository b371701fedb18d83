#pragma once

// What Qt WebEngine needs before the QApplication object exists. The program's
// main and every test that creates a web view call it first.
class WebEngineStartup final
{
public:
    WebEngineStartup() = delete;

    static void prepare_before_application();
};
