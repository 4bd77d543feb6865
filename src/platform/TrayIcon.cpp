#include "TrayIcon.h"

#include "Exceptions.h"
#include "Forms.h"
#include "Menus.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

// On an XEmbed tray Qt opens a context menu on the right press itself. The
// icon's menu must open when the right button is released on the icon after
// being pressed there, so this filter takes the mouse events of the icon's
// window over: a right press is remembered, a right release on the icon then
// opens the menu; every other button does nothing.
class TRxTrayIcon::MouseFilter : public QObject {
public:
    explicit MouseFilter(TRxTrayIcon* icon) : icon_(icon) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        if (qstrcmp(watched->metaObject()->className(), "QSystemTrayIconSys") != 0)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* window = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::RightButton) {
            if (type == QEvent::MouseButtonPress) {
                rightPressed_ = true;
            } else if (type == QEvent::MouseButtonRelease) {
                const bool onIcon = window->rect().contains(mouse->position().toPoint());
                if (rightPressed_ && onIcon && icon_->Enabled) {
                    rightPressed_ = false;
                    const QPoint at = QCursor::pos();
                    Application->Dispatch([&] { icon_->OpenMenu(at.x(), at.y()); });
                }
                rightPressed_ = false;
            }
        }
        return true;
    }

private:
    TRxTrayIcon* icon_;
    bool rightPressed_ = false;
};

TRxTrayIcon::TRxTrayIcon(TComponent* owner)
    : TComponent(owner), tray_(std::make_unique<QSystemTrayIcon>()), filter_(std::make_unique<MouseFilter>(this))
{
    qApp->installEventFilter(filter_.get());
    // A tray host that speaks StatusNotifierItem sends only a context request.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context && Enabled) {
            const QPoint at = QCursor::pos();
            Application->Dispatch([&] { OpenMenu(at.x(), at.y()); });
        }
    });
}

TRxTrayIcon::~TRxTrayIcon()
{
    // Stop acting on the mouse, then leave the notification area.
    qApp->removeEventFilter(filter_.get());
    tray_->hide();
}

void TRxTrayIcon::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("Hint")) {
        hint_ = value.AsString(name);
        tray_->setToolTip(Tip());
    } else if (name == QLatin1String("Icon")) {
        QIcon icon;
        const QString base = value.AsString(name);
        for (const char* size : {"32", "16"})
            icon.addFile(QStringLiteral(":/%1%2.xpm").arg(base, QLatin1String(size)));
        if (icon.availableSizes().isEmpty())
            throw EResourceError(QStringLiteral("Resource %1 not found").arg(base));
        tray_->setIcon(icon);
        // The icon enters the notification area as soon as its image is read.
        if (Active)
            Add();
    } else if (name == QLatin1String("Active")) {
        Active = value.AsBoolean(name);
    } else if (name == QLatin1String("Enabled")) {
        Enabled = value.AsBoolean(name);
    } else if (name == QLatin1String("Left") || name == QLatin1String("Top")) {
        value.AsInteger(name); // place on the form designer only
    } else {
        UnknownProperty(this, name);
    }
}

bool TRxTrayIcon::IsReference(const QString& name) const
{
    return name == QLatin1String("PopupMenu");
}

void TRxTrayIcon::SetReference(const QString& name, TComponent* target)
{
    PopupMenu = dynamic_cast<TPopupMenu*>(target);
    if (!PopupMenu)
        UnknownProperty(this, name);
}

QString TRxTrayIcon::Tip() const
{
    return hint_.section(QLatin1Char('|'), 0, 0).left(63);
}

// Added once; a failed add is neither reported nor retried.
void TRxTrayIcon::Add()
{
    if (added_)
        return;
    added_ = true;
    // On X11 Qt puts the icon into a notification area that appears, or is
    // built anew by a restarted tray host, by itself. The icon is added once:
    // when the notification area changes, the icon leaves for good. Connected
    // before the icon is shown, so this runs before Qt's own handling, which
    // then finds the icon hidden.
    if (QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface()) {
        if (native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0)
            QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), tray_.get(), SLOT(hide()));
    }
    tray_->show();
}

void TRxTrayIcon::OpenMenu(int x, int y)
{
    if (!Active || !PopupMenu || !PopupMenu->AutoPopup)
        return;
    Application->ProcessMessages();
    PopupMenu->PopupBeside(IconRect(), x, y);
}

QRect TRxTrayIcon::IconRect() const
{
    QRect rect = tray_->geometry();
    if (rect.isEmpty())
        return QRect();
    // Scaled, the icon's place in device pixels is rounded to whole logical
    // pixels, which can put its edge one device pixel outside the rectangle;
    // one pixel more on every side keeps a menu beside it off the icon.
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (screen && screen->devicePixelRatio() != 1.0)
        rect.adjust(-1, -1, 1, 1);
    return rect;
}
