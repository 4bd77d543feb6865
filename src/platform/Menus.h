// Popup menu and its items.
#pragma once

#include "Component.h"

#include <QMenu>
#include <memory>

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    void SetProperty(const QString& name, const TPropValue& value) override;
    TNotifyEvent* Event(const QString& name) override;

    QString Caption() const;
    bool Enabled = true;
    TNotifyEvent OnClick;
    // Runs OnClick when the item is enabled.
    void Click();
    QAction* Action() const { return action_; }

private:
    QAction* action_;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;

    void SetProperty(const QString& name, const TPropValue& value) override;
    void AddChild(TComponent* child) override;

    bool AutoPopup = true;
    // Shows the menu with its top-left corner at the screen point (x, y), or
    // to the left of or above it where it does not fit, and returns when it
    // has closed; a chosen item then runs its OnClick.
    void Popup(int x, int y);
    // Shows the menu beside the screen rectangle `avoid` (the tray icon) and
    // never over any pixel of it: below, above, to the right or to the left
    // of it, whichever keeps the menu on screen with the shortest move from
    // where Popup(x, y) would show it. An empty rectangle shows it as
    // Popup(x, y) does. Returns when the menu has closed, as Popup does.
    void PopupBeside(const QRect& avoid, int x, int y);
    QMenu* Menu() const { return menu_.get(); }

private:
    // Shows the menu with its top-left corner at the point and runs the
    // chosen item.
    void ShowAt(const QPoint& corner);

    std::unique_ptr<QMenu> menu_;
};
