#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <QList>
#include <QString>
#include <thread>

struct xcb_connection_t;

// Records, from the moment it is made, every time a top-level window is
// mapped or unmapped on the test's X server, with the process and title the
// window carried when it was mapped. A window that Qt replaces lives only a few
// milliseconds, so a thread of its own reads each mapped window's properties as
// the event arrives, before the window can be gone.
class X11MapRecorder final
{
public:
    enum class Change
    {
        MAPPED,
        UNMAPPED
    };

    struct Event
    {
        std::uint32_t window = 0;
        Change change = Change::MAPPED;
        qint64 pid = 0; // of the window's mapping; 0 when it could not be read
        QString title;
    };

    X11MapRecorder();
    ~X11MapRecorder();
    Q_DISABLE_COPY_MOVE(X11MapRecorder)

    bool is_recording() const;

    // The events so far, in the order the server sent them.
    QList<Event> events() const;

private:
    void _run();
    std::uint32_t _atom(const char* name) const;

    xcb_connection_t* connection = nullptr;
    std::uint32_t net_wm_pid = 0;
    std::uint32_t net_wm_name = 0;
    std::uint32_t utf8_string = 0;
    bool recording = false;
    // A pipe whose write end wakes the thread for its end.
    int wake_pipe[2] = {-1, -1};
    mutable std::mutex mutex;
    QList<Event> recorded;
    std::thread reader;
};
