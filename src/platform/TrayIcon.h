// TRxTrayIcon: the icon in the notification area with its tip and menu.
#pragma once

#include "Component.h"

#include <QObject>
#include <QRect>
#include <memory>

class QSystemTrayIcon;
class TPopupMenu;

class TRxTrayIcon : public TComponent {
public:
    explicit TRxTrayIcon(TComponent* owner);
    ~TRxTrayIcon() override;

    void SetProperty(const QString& name, const TPropValue& value) override;
    bool IsReference(const QString& name) const override;
    void SetReference(const QString& name, TComponent* target) override;

    bool Active = true;
    bool Enabled = true;
    TPopupMenu* PopupMenu = nullptr;
    QString Hint() const { return hint_; }
    // The tip: the hint before its first '|', at most 63 characters.
    QString Tip() const;
    bool Added() const { return added_; }
    QSystemTrayIcon* Icon() const { return tray_.get(); }

    // Opens the menu beside the icon, never over it, after the messages
    // waiting; where the tray tells nothing of the icon's place, at the
    // screen point (x, y).
    void OpenMenu(int x, int y);
    // The icon's rectangle on screen, empty where the tray does not tell.
    QRect IconRect() const;

private:
    class MouseFilter;
    void Add();

    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<MouseFilter> filter_;
    QString hint_;
    bool added_ = false;
};
