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

// The menu opens with its top-left corner at the point. Where it does not
// fit to the right of the point it opens to the left (its right edge at the
// point), and where it does not fit below, above, as desktop menus do. It
// never slides under the pointer, where a second click at the same place
// would choose an item.
void TPopupMenu::Popup(int x, int y)
{
    const QPoint at(x, y);
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QPoint corner = at;
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size = menu_->sizeHint();
        if (x + size.width() > area.x() + area.width())
            corner.rx() -= size.width();
        if (y + size.height() > area.y() + area.height())
            corner.ry() -= size.height();
    }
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
