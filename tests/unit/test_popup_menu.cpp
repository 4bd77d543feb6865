#include "Menus.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

// A popup menu opens with its corner at the point when it fits there, to the
// left of the point (its right edge at the point) when it does not fit to the
// right, and above it when it does not fit below.
TEST(PopupMenu, OpensToTheLeftOrAboveWhereItDoesNotFit)
{
    TComponent owner(nullptr);
    auto* menu = new TPopupMenu(&owner);
    auto* item = new TMenuItem(&owner);
    item->SetProperty(QStringLiteral("Caption"), TPropValue{TPropValue::Kind::String, 0, QStringLiteral("&Fechar"), {}});
    menu->AddChild(item);
    bool chosen = false;
    item->OnClick = [&](TObject*) { chosen = true; };

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = menu->Menu()->sizeHint();
    const int right = screen.right() + 1, bottom = screen.bottom() + 1;
    const struct {
        QPoint at;
        QPoint corner;
    } cases[] = {
        {{100, 100}, {100, 100}},
        {{right - size.width(), 100}, {right - size.width(), 100}},
        {{right - size.width() + 1, 100}, {right - 2 * size.width() + 1, 100}},
        {{right - 5, 100}, {right - 5 - size.width(), 100}},
        {{100, bottom - size.height()}, {100, bottom - size.height()}},
        {{100, bottom - 3}, {100, bottom - 3 - size.height()}},
        {{right - 1, bottom - 1}, {right - 1 - size.width(), bottom - 1 - size.height()}},
    };
    for (const auto& c : cases) {
        QRect shown;
        QTimer::singleShot(50, [&] {
            shown = menu->Menu()->geometry();
            menu->Menu()->close();
        });
        menu->Popup(c.at.x(), c.at.y());
        EXPECT_EQ(shown.topLeft(), c.corner) << "at " << c.at.x() << "," << c.at.y();
        EXPECT_TRUE(screen.contains(shown));
    }
    EXPECT_FALSE(chosen);
}
