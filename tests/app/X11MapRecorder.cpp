/*
 * Listens on its own X connection for windows being mapped and unmapped, and keeps the events in a
 * list that other code can ask for. The constructor uses the connection first, then hands it to
 * the recording thread, which alone uses it until the destructor has joined that thread. The
 * thread sleeps on both the X socket and a pipe; events() writes to the pipe and waits on a
 * condition variable until the thread has made a round trip to the server. The mutex guards the
 * list and the counters, not the connection.
 */
#include "X11MapRecorder.h"

#include "XcbReply.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// What the wake pipe carries to the recording thread.
constexpr char STOP = 's';
constexpr char CATCH_UP = 'c';

} // namespace

X11MapRecorder::X11MapRecorder(const QByteArray& display)
{
    int screen_number = 0;
    connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen_number);
    // The pipe is made only on a working connection; after a failure here its descriptors may
    // still be -1, which the destructor checks for, and recording stays false.
    if (xcb_connection_has_error(connection) != 0 || pipe(wake_pipe) != 0) {
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen the display name asks for: ":0.1" gives 1, so one step. A number past
    // the last screen leaves rem at 0.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return;
    }
    net_wm_pid = _atom("_NET_WM_PID");
    net_wm_name = _atom("_NET_WM_NAME");
    utf8_string = _atom("UTF8_STRING");
    // Map and unmap events of the root's children: the top-level windows, as
    // long as no window manager reparents them (the test's server has none).
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked request waits for the server's verdict, so the event mask is in force before the
    // constructor returns and a window mapped afterwards is not missed.
    const auto error = owned(xcb_request_check(
        connection, xcb_change_window_attributes_checked(connection, screens.data->root,
                                                         XCB_CW_EVENT_MASK, &mask)));
    recording = !error;
    if (recording) {
        reader = std::thread([this] { _run(); });
    }
}

X11MapRecorder::~X11MapRecorder()
{
    // The thread must be gone before the pipe and the connection it uses are closed. It exists
    // only if recording began.
    if (reader.joinable()) {
        [[maybe_unused]] const auto written = write(wake_pipe[1], &STOP, 1);
        reader.join();
    }
    for (const int fd : wake_pipe) {
        if (fd >= 0) {
            close(fd);
        }
    }
    xcb_disconnect(connection);
}

bool X11MapRecorder::is_recording() const
{
    return recording;
}

QList<X11MapRecorder::Event> X11MapRecorder::events() const
{
    std::unique_lock lock(mutex);
    if (!reader.joinable()) {
        return recorded;
    }
    // The ticket is taken and the byte written under the mutex, so a thread that has read the byte
    // also sees the ticket counted.
    const std::uint64_t ticket = ++catch_ups_asked;
    if (write(wake_pipe[1], &CATCH_UP, 1) != 1) {
        return recorded;
    }
    // Waiting releases the mutex, which the thread needs to append events and to raise the
    // counter. A thread that has ended also releases the caller, who then gets what was recorded
    // so far.
    caught_up.wait(lock, [&] { return catch_ups_done >= ticket || reader_ended; });
    return recorded;
}

std::uint32_t X11MapRecorder::_atom(const char* name) const
{
    const auto reply = owned(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

void X11MapRecorder::_run()
{
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    while (xcb_connection_has_error(connection) == 0) {
        // Emptied before each poll: events that xcb has already taken off the socket into its own
        // queue would not make the descriptor readable.
        _record_pending_events();
        if (poll(fds, 2, -1) < 0) {
            break;
        }
        if ((fds[1].revents & POLLIN) == 0) {
            continue;
        }
        char requests[64];
        // One read can take several requests at once. If calls with tickets 4 and 5 are both
        // waiting, asked becomes 5 and a single round trip answers both.
        const auto count = read(wake_pipe[0], requests, sizeof requests);
        if (count <= 0 || std::memchr(requests, STOP, static_cast<std::size_t>(count)) != nullptr) {
            break;
        }
        // Read before the round trip: every events() call counted here was
        // made before the server sees the round trip's request.
        std::uint64_t asked = 0;
        {
            const std::lock_guard lock(mutex);
            asked = catch_ups_asked;
        }
        _catch_up();
        {
            const std::lock_guard lock(mutex);
            catch_ups_done = asked;
        }
        caught_up.notify_all();
    }
    {
        const std::lock_guard lock(mutex);
        reader_ended = true;
    }
    caught_up.notify_all();
}

void X11MapRecorder::_catch_up()
{
    // Any request with a reply will do; the server answers it in order, after
    // every event it made earlier has been sent to this connection.
    [[maybe_unused]] const auto focus =
        owned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    _record_pending_events();
}

void X11MapRecorder::_record_pending_events()
{
    // xcb_poll_for_event also returns the events that xcb queued while it
    // waited for a reply.
    while (auto event = owned(xcb_poll_for_event(connection))) {
        // The top bit only marks events sent by another client with SendEvent; without it the type
        // compares equal either way.
        const auto type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (map->override_redirect != 0) {
                continue; // menus and tooltips, never the main window
            }
            Event recorded_event{map->window, Change::MAPPED, 0, {}};
            const auto pid = owned(xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, map->window, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1),
                nullptr));
            // One 32-bit value is 4 bytes; a window without the property yields length 0 and keeps
            // pid 0.
            if (pid && xcb_get_property_value_length(pid.get()) == 4) {
                recorded_event.pid =
                    *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
            }
            const auto name = owned(xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, map->window, net_wm_name, utf8_string, 0, 1024),
                nullptr));
            if (name) {
                recorded_event.title =
                    QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                      xcb_get_property_value_length(name.get()));
            }
            // Kept because the window may already be destroyed when its unmap event is read, and
            // its properties with it. A window mapped again replaces its entry.
            mapped.insert(map->window, recorded_event);
            // Locked only for the append, after the property round trips, so that events() is not
            // held up by them.
            const std::lock_guard lock(mutex);
            recorded << recorded_event;
        } else if (type == XCB_UNMAP_NOTIFY) {
            const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get());
            // Skips windows with no recorded mapping: menus and tooltips, and those mapped before
            // recording began.
            if (!mapped.contains(unmap->window)) {
                continue;
            }
            Event recorded_event = mapped.value(unmap->window);
            recorded_event.change = Change::UNMAPPED;
            const std::lock_guard lock(mutex);
            recorded << recorded_event;
        }
    }
}
