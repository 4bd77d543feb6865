// The frame a window manager draws around a top-level window, as the
// manager reports it (_NET_FRAME_EXTENTS on X11), and notice of its changes.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>

// The frame's width on each side of the window, in device pixels; no margins
// where no window manager reports a frame (none runs, or not on X11).
QMargins ReportedFrame(const QWidget* window);

// Calls changed, from the event loop, each time the window manager reports a
// new frame for the window. Watches for as long as it lives.
class TFrameWatch : public QAbstractNativeEventFilter {
public:
    TFrameWatch(QWidget* window, std::function<void()> changed);
    ~TFrameWatch() override;
    TFrameWatch(const TFrameWatch&) = delete;
    TFrameWatch& operator=(const TFrameWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> changed_;
};
