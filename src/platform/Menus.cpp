#include "Menus.h"

#include "Forms.h"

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

void TPopupMenu::Popup(int x, int y)
{
    QAction* chosen = menu_->exec(QPoint(x, y));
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
