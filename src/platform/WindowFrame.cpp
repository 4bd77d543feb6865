/*
 * Reads the frame a window manager reports for an X11 top-level window and watches it change.
 * ReportedFrame fetches the window's _NET_FRAME_EXTENTS property through an atom that
 * FrameExtentsAtom interns and caches per connection, and turns its four cardinals into margins.
 * TFrameWatch filters native events for property notifications of that atom on its window and
 * queues its callback.
 */
#include "WindowFrame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atom of the frame extents property on this connection; 0 when the
// server does not answer.
xcb_atom_t FrameExtentsAtom(xcb_connection_t* connection)
{
    // The cache holds one connection: a call with a different connection interns the atom again.
    static xcb_connection_t* known = nullptr;
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (connection != known) {
        static const char name[] = "_NET_FRAME_EXTENTS";
        // only_if_exists is 0, so the server creates the atom if it has none yet.
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, strlen(name), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        known = connection;
    }
    return atom;
}

} // namespace

QMargins ReportedFrame(const QWidget* window)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created))
        return QMargins();
    const xcb_atom_t atom = FrameExtentsAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return QMargins();
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, xcb_window_t(window->winId()), atom, XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    QMargins frame;
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        // Left, right, top, bottom.
        const auto* sides = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // QMargins takes left, top, right, bottom, so the property's second and third values swap
        // places.
        frame = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
    }
    free(reply);
    return frame;
}

TFrameWatch::TFrameWatch(QWidget* window, std::function<void()> changed)
    : window_(window), changed_(std::move(changed))
{
    if (Connection())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

TFrameWatch::~TFrameWatch()
{
    // The application may already be gone when the watch is destroyed at exit.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool TFrameWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !window_ || !window_->testAttribute(Qt::WA_WState_Created))
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // 0x7f masks off the bit that marks an event sent by another client.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    xcb_connection_t* connection = Connection();
    if (notify->window != xcb_window_t(window_->winId()) || !connection || notify->atom != FrameExtentsAtom(connection))
        return false;
    // After Qt has taken the event itself.
    QTimer::singleShot(0, window_.data(), changed_);
    // Returns false so Qt still handles every event.
    return false;
}
