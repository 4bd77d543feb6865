#include "Menus.h"

#include <QGuiApplication>
#include <QScreen>

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), action_(new QAction())
{
}

TMenuItem::~TMenuItem()
{
    delete action_;
}

void TMenuItem::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("Caption"))
        action_->setText(value.AsString(name));
    else if (name == QLatin1String("Enabled"))
        action_->setEnabled(Enabled = value.AsBoolean(name));
    else
        UnknownProperty(this, name);
}

TNotifyEvent* TMenuItem::Event(const QString& name)
{
    return name == QLatin1String("OnClick") ? &OnClick : nullptr;
}

QString TMenuItem::Caption() const
{
    return action_->text();
}

void TMenuItem::Click()
{
    if (Enabled && OnClick)
        OnClick(this);
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), menu_(std::make_unique<QMenu>())
{
    menu_->setObjectName(QStringLiteral("PopupMenu"));
}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("AutoPopup"))
        AutoPopup = value.AsBoolean(name);
    else if (name == QLatin1String("Left") || name == QLatin1String("Top"))
        value.AsInteger(name); // place on the form designer only
    else
        UnknownProperty(this, name);
}

void TPopupMenu::AddChild(TComponent* child)
{
    auto* item = dynamic_cast<TMenuItem*>(child);
    if (!item)
        TComponent::AddChild(child);
    menu_->addAction(item->Action());
}

namespace {

// The screen at the point, else the primary screen; null without one.
QScreen* ScreenAt(const QPoint& at)
{
    QScreen* screen = QGuiApplication::screenAt(at);
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The part of the screen at the point that menus may cover: its work area,
// without the panels that windows leave free.
QRect MenuArea(const QPoint& at)
{
    QScreen* screen = ScreenAt(at);
    return screen ? screen->availableGeometry() : QRect();
}

// The menu opens with its top-left corner at the point. Where it does not
// fit to the right of the point it opens to the left (its right edge at the
// point), and where it does not fit below, above, as desktop menus do. It
// never slides under the pointer, where a second click at the same place
// would choose an item.
QPoint CornerAt(const QPoint& at, const QSize& size, const QRect& area)
{
    QPoint corner = at;
    if (area.isValid()) {
        if (at.x() + size.width() > area.x() + area.width())
            corner.rx() -= size.width();
        if (at.y() + size.height() > area.y() + area.height())
            corner.ry() -= size.height();
    }
    return corner;
}

// `from` moved as little as possible so that a span of `length` starting
// there overlaps [low, high], so that a menu beside a rectangle shares part
// of its side, and lies within [areaLow, areaHigh].
int Slide(int from, int length, int low, int high, int areaLow, int areaHigh)
{
    const int start = qBound(low - length + 1, from, high);
    return qBound(areaLow, start, areaHigh - length + 1);
}

} // namespace

void TPopupMenu::Popup(int x, int y)
{
    const QPoint at(x, y);
    ShowAt(CornerAt(at, menu_->sizeHint(), MenuArea(at)));
}

// The menu is tried against each side of the rectangle, touching it: below
// and above keep the menu's left edge where Popup would put it, right and
// left keep its top, each slid along the side only as far as it takes to
// stay beside the rectangle and on screen. Of the places that lie wholly on
// screen, the nearest to Popup's wins (ties in the order below, above,
// right, left). Where none does, the menu opens as Popup would.
// Here the screen is the whole screen: a tray icon sits on a panel that is
// usually outside the work area, and the menu may cover the panel beside
// it. Where the toolkit keeps menus within the work area it can only move
// the menu off the panel, so further from the icon, never onto it.
void TPopupMenu::PopupBeside(const QRect& avoid, int x, int y)
{
    const QPoint at(x, y);
    const QSize size = menu_->sizeHint();
    QScreen* screen = avoid.isEmpty() ? nullptr : ScreenAt(avoid.center());
    if (!screen) {
        Popup(x, y);
        return;
    }
    const QRect area = screen->geometry();
    const QPoint usual = CornerAt(at, size, MenuArea(at));
    const int alongX = Slide(usual.x(), size.width(), avoid.left(), avoid.right(), area.left(), area.right());
    const int alongY = Slide(usual.y(), size.height(), avoid.top(), avoid.bottom(), area.top(), area.bottom());
    const QPoint places[] = {
        {alongX, avoid.bottom() + 1},
        {alongX, avoid.top() - size.height()},
        {avoid.right() + 1, alongY},
        {avoid.left() - size.width(), alongY},
    };
    QPoint best = usual;
    int bestMove = -1;
    for (const QPoint& place : places) {
        const QRect menu(place, size);
        if (!area.contains(menu) || menu.intersects(avoid))
            continue;
        const int move = (place - usual).manhattanLength();
        if (bestMove < 0 || move < bestMove) {
            best = place;
            bestMove = move;
        }
    }
    ShowAt(best);
}

void TPopupMenu::ShowAt(const QPoint& corner)
{
    QAction* chosen = menu_->exec(corner);
    if (!chosen)
        return;
    for (TComponent* c : Owner()->Components()) {
        auto* item = dynamic_cast<TMenuItem*>(c);
        if (item && item->Action() == chosen) {
            item->Click();
            return;
        }
    }
}
