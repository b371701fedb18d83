#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

struct xcb_connection_t;

// The test's own look at the X server that another process draws on: finds that
// process's top-level windows, reads what the window manager would read, and
// asks a window to close as a window manager's close button does.
class X11Windows final
{
public:
    using Window = std::uint32_t;

    struct TopLevel
    {
        Window window = 0;
        QString title;
        bool viewable = false;
    };

    // On the X server of `display` (":N"); on DISPLAY's when it is empty.
    explicit X11Windows(const QByteArray& display = {});
    ~X11Windows();
    Q_DISABLE_COPY_MOVE(X11Windows)

    bool is_connected() const;

    // Every top-level window whose _NET_WM_PID is `pid`.
    QList<TopLevel> windows_of(qint64 pid) const;

    // The sizes of the pictures in the window's _NET_WM_ICON; empty without icon.
    QList<QSize> icon_sizes(Window window) const;

    // The colour (0xRRGGBB) of one pixel of the window as the server holds it,
    // or nothing when it cannot be read.
    std::optional<std::uint32_t> pixel(Window window, int x, int y) const;

    // The colours of a column of the window, `height` pixels from (x, y) down,
    // read in one request; empty when they cannot be read.
    QList<std::uint32_t> column(Window window, int x, int y, int height) const;

    // Sends WM_DELETE_WINDOW, the close request of the WM_PROTOCOLS convention.
    bool request_close(Window window) const;

private:
    std::uint32_t atom(const char* name) const;
    QByteArray property(Window window, std::uint32_t name, std::uint32_t type) const;

    xcb_connection_t* connection = nullptr;
    Window root = 0;
};
