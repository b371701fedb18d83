#pragma once

#include <QString>

// The exception being handled, told in one line for a message box: work that
// fails by an exception (memory running out, a library's own error) reports
// it as any other failure rather than ending the program.
class CurrentException final
{
public:
    CurrentException() = delete;

    // Only inside a catch block. An exception that QtConcurrent carried
    // over from another thread is told by the one it wraps.
    static QString described();
};
