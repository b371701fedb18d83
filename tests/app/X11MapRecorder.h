#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <thread>

struct xcb_connection_t;

// Records, from the moment it is made, every time a top-level window is
// mapped or unmapped on the test's X server, with the process and title the
// window carried when it was mapped. A window that Qt replaces lives only a few
// milliseconds, so a thread of its own reads each mapped window's properties as
// the event arrives, before the window can be gone.
//
// That thread may lag far behind the server when the machine is busy: what
// another connection already sees on the screen may not have reached its
// events yet. events() therefore first has the thread catch up with the
// server.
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

    // On the X server of `display` (":N"); on DISPLAY's when it is empty.
    explicit X11MapRecorder(const QByteArray& display = {});
    ~X11MapRecorder();
    Q_DISABLE_COPY_MOVE(X11MapRecorder)

    bool is_recording() const;

    // Every map and unmap that the server had made before the call, in the
    // order the server sent them; waits until the thread has read them all.
    QList<Event> events() const;

private:
    void _run();
    // Reads and records the events that xcb holds or the socket has ready.
    void _record_pending_events();
    // A round trip on the recording connection: once its reply is in, every
    // event the server made before it has been delivered to the connection.
    void _catch_up();
    std::uint32_t _atom(const char* name) const;

    xcb_connection_t* connection = nullptr;
    std::uint32_t net_wm_pid = 0;
    std::uint32_t net_wm_name = 0;
    std::uint32_t utf8_string = 0;
    bool recording = false;
    // A pipe whose write end wakes the thread, to catch up or to end.
    int wake_pipe[2] = {-1, -1};
    mutable std::mutex mutex;
    mutable std::condition_variable caught_up;
    QList<Event> recorded;
    // Catch-ups asked for by events() and done by the thread, under `mutex`.
    mutable std::uint64_t catch_ups_asked = 0;
    std::uint64_t catch_ups_done = 0;
    bool reader_ended = false;
    // Windows mapped so far, for the process and title of their unmapping;
    // the thread's own.
    QHash<std::uint32_t, Event> mapped;
    std::thread reader;
};
