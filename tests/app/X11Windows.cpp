/*
 * Asks the X server about another process's windows through a connection of its own. Each query
 * sends a request and blocks for its reply, and a failed one comes back as an empty or false
 * result, not as an exception. Windows are found by walking the root's children and comparing
 * their process property; the identifiers found there are what the icon, pixel and close methods
 * take. Since the other process can destroy a window at any moment, an identifier may be stale by
 * the time it is used.
 */
#include "X11Windows.h"

#include "XcbReply.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

X11Windows::X11Windows(const QByteArray& display)
{
    int screen_number = 0;
    connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen_number);
    if (xcb_connection_has_error(connection) != 0) {
        return;
    }
    // Walks to the display's chosen screen; if there is none, root stays 0 and is_connected()
    // reports false.
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem > 0) {
        root = screens.data->root;
    }
}

X11Windows::~X11Windows()
{
    xcb_disconnect(connection);
}

bool X11Windows::is_connected() const
{
    return xcb_connection_has_error(connection) == 0 && root != 0;
}

std::uint32_t X11Windows::atom(const char* name) const
{
    const auto reply = owned(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

QByteArray X11Windows::property(Window window, std::uint32_t name, std::uint32_t type) const
{
    // Long enough for a 256-pixel icon among the others.
    constexpr std::uint32_t MAX_LONGS = 1u << 20;
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, MAX_LONGS), nullptr));
    // Type None means that the window lacks the property. One stored under another type than the
    // one asked for comes back without data, so it also ends up empty.
    if (!reply || reply->type == XCB_ATOM_NONE) {
        return {};
    }
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

QList<X11Windows::TopLevel> X11Windows::windows_of(qint64 pid) const
{
    QList<TopLevel> found;
    if (!is_connected()) {
        return found;
    }
    const auto tree =
        owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) {
        return found;
    }
    const std::uint32_t net_wm_pid = atom("_NET_WM_PID");
    const std::uint32_t net_wm_name = atom("_NET_WM_NAME");
    const std::uint32_t utf8_string = atom("UTF8_STRING");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t child = children[i];
        const QByteArray pid_value = property(child, net_wm_pid, XCB_ATOM_CARDINAL);
        // Skips windows without a process id, and those destroyed since the tree was read; it also
        // makes sure the copy below has its 4 bytes.
        if (pid_value.size() != sizeof(std::uint32_t)) {
            continue;
        }
        std::uint32_t window_pid = 0;
        std::memcpy(&window_pid, pid_value.constData(), sizeof window_pid);
        if (window_pid != pid) {
            continue;
        }
        TopLevel top_level;
        top_level.window = child;
        top_level.title = QString::fromUtf8(property(child, net_wm_name, utf8_string));
        // Falls back to the older WM_NAME property, whose STRING type is Latin-1, when there is no
        // UTF-8 title.
        if (top_level.title.isEmpty()) {
            top_level.title =
                QString::fromLatin1(property(child, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
        }
        const auto attributes = owned(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, child), nullptr));
        // Viewable means that the window and its ancestors are all mapped; a mapped window under
        // an unmapped parent does not count.
        top_level.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        found.append(top_level);
    }
    return found;
}

QList<QSize> X11Windows::icon_sizes(Window window) const
{
    // _NET_WM_ICON: width, height, then width * height ARGB values, repeated.
    const QByteArray value = property(window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL);
    QList<QSize> sizes;
    const auto* longs = reinterpret_cast<const std::uint32_t*>(value.constData());
    const std::size_t count = static_cast<std::size_t>(value.size()) / sizeof(std::uint32_t);
    std::size_t at = 0;
    while (at + 2 <= count) {
        const std::uint64_t width = longs[at];
        const std::uint64_t height = longs[at + 1];
        // Computed in 64 bits, so that two large 32-bit sizes cannot wrap round and pass the
        // check. With pictures of 16x16 and 256x256, count is 65796: at goes from 0 to 258 (2 +
        // 256), then to 65796 (2 + 65536), and the loop ends. A zero size or a truncated picture
        // ends it early, keeping the sizes read before.
        if (width == 0 || height == 0 || at + 2 + width * height > count) {
            break;
        }
        sizes.append(QSize(static_cast<int>(width), static_cast<int>(height)));
        at += 2 + width * height;
    }
    return sizes;
}

std::optional<std::uint32_t> X11Windows::pixel(Window window, int x, int y) const
{
    const QList<std::uint32_t> colours = column(window, x, y, 1);
    if (colours.isEmpty()) {
        return std::nullopt;
    }
    return colours.front();
}

QList<std::uint32_t> X11Windows::column(Window window, int x, int y, int height) const
{
    // The server refuses the request when the window is not viewable or the column reaches outside
    // the screen; the reply is then null and the result empty.
    const auto image = owned(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 1, static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    // A 24-bit screen gives each pixel as 32 bits, blue in the lowest byte; a
    // row one pixel wide fills its 32-bit scanline unpadded.
    QList<std::uint32_t> colours;
    // Four bytes for each row: 800 rows need 3200 bytes. A shorter reply is dropped whole, so the
    // result has either height entries or none.
    if (!image || xcb_get_image_data_length(image.get()) < 4 * height) {
        return colours;
    }
    const std::uint8_t* data = xcb_get_image_data(image.get());
    for (int row = 0; row < height; ++row) {
        std::uint32_t value = 0;
        std::memcpy(&value, data + 4 * row, sizeof value);
        // The top byte carries no colour and may hold anything; 0xFFFAD691 becomes 0xFAD691, which
        // callers can compare directly.
        colours.append(value & 0xFFFFFFu);
    }
    return colours;
}

// Builds the message a window manager would send. True does not mean that the window has closed:
// its program handles the message later and may ignore it.
bool X11Windows::request_close(Window window) const
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client has selected.
    const auto cookie = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                               reinterpret_cast<const char*>(&event));
    // Waits for the server's answer; a window that no longer exists gives an error, and so false.
    const auto error = owned(xcb_request_check(connection, cookie));
    return !error;
}
