#include "Menus.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A menu holding one item, "&Fechar", that records whether it was chosen.
struct MenuWithFechar {
    TComponent owner{nullptr};
    TPopupMenu* menu = new TPopupMenu(&owner);
    bool chosen = false;

    MenuWithFechar()
    {
        auto* item = new TMenuItem(&owner);
        item->SetProperty(QStringLiteral("Caption"),
                          TPropValue{TPropValue::Kind::String, 0, QStringLiteral("&Fechar"), {}});
        menu->AddChild(item);
        item->OnClick = [this](TObject*) { chosen = true; };
    }

    // Opens the menu through `show`, waits (at most 5 s) until its window is
    // on screen, closes it and gives the rectangle it was shown in; an
    // invalid rectangle when it never appeared.
    QRect ShownBy(const std::function<void()>& show)
    {
        QRect shown;
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMenu* m = menu->Menu();
            const bool onScreen = m->isVisible() && m->windowHandle() && m->windowHandle()->isExposed();
            if (!onScreen && waited.elapsed() < 5000)
                return;
            if (onScreen)
                shown = m->geometry();
            poll.stop();
            m->close();
        });
        poll.start();
        show();
        return shown;
    }
};

// Both rectangles touch along part of a side without sharing a pixel.
bool SharesSide(const QRect& a, const QRect& b)
{
    const bool overlapX = a.left() <= b.right() && b.left() <= a.right();
    const bool overlapY = a.top() <= b.bottom() && b.top() <= a.bottom();
    return (overlapX && (a.bottom() + 1 == b.top() || b.bottom() + 1 == a.top())) ||
           (overlapY && (a.right() + 1 == b.left() || b.right() + 1 == a.left()));
}

} // namespace

// A popup menu opens with its corner at the point when it fits there, to the
// left of the point (its right edge at the point) when it does not fit to the
// right, and above it when it does not fit below.
TEST(PopupMenu, OpensToTheLeftOrAboveWhereItDoesNotFit)
{
    MenuWithFechar m;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = m.menu->Menu()->sizeHint();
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
        const QRect shown = m.ShownBy([&] { m.menu->Popup(c.at.x(), c.at.y()); });
        ASSERT_TRUE(shown.isValid()) << "the menu did not open at " << c.at.x() << "," << c.at.y();
        EXPECT_EQ(shown.topLeft(), c.corner) << "at " << c.at.x() << "," << c.at.y();
        EXPECT_TRUE(screen.contains(shown));
    }
    EXPECT_FALSE(m.chosen);
}

// Beside an icon the menu never covers a pixel of it, wherever the icon is
// on the screen and wherever on the icon the pointer was: it lies wholly on
// screen and touches the icon along part of one side.
TEST(PopupMenu, BesideAnIconItIsOnScreenAndClearOfTheIcon)
{
    MenuWithFechar m;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int l = screen.left(), t = screen.top(), r = screen.right() + 1, b = screen.bottom() + 1;
    const int midX = (l + r) / 2, midY = (t + b) / 2;
    // Tray icons of a panel's usual sizes: 22 x 30, 32 x 32 and 16 x 16.
    const QRect icons[] = {
        {l, t, 22, 30},
        {r - 22, t, 22, 30},
        {l, b - 30, 22, 30},
        {r - 22, b - 30, 22, 30},
        {midX, t, 32, 32},
        {midX, b - 32, 32, 32},
        {l, midY, 32, 32},
        {r - 32, midY, 32, 32},
        {midX, midY, 16, 16},
        {r - 40, t + 2, 22, 30},
        {l + 3, b - 33, 16, 16},
    };
    for (const QRect& icon : icons) {
        const QPoint pointers[] = {icon.center(), icon.topLeft(), icon.topRight(), icon.bottomLeft(),
                                   icon.bottomRight()};
        for (const QPoint& at : pointers) {
            const QRect shown = m.ShownBy([&] { m.menu->PopupBeside(icon, at.x(), at.y()); });
            const auto where = ::testing::Message() << "icon at " << icon.x() << "," << icon.y() << " "
                                                    << icon.width() << "x" << icon.height() << ", pointer at "
                                                    << at.x() << "," << at.y() << ": menu at " << shown.x()
                                                    << "," << shown.y() << " " << shown.width() << "x"
                                                    << shown.height();
            ASSERT_TRUE(shown.isValid()) << where;
            EXPECT_TRUE(screen.contains(shown)) << where;
            EXPECT_FALSE(shown.intersects(icon)) << where;
            EXPECT_TRUE(SharesSide(shown, icon)) << where;
        }
    }
    EXPECT_FALSE(m.chosen);
}

// Where the tray does not tell where its icon is, the menu opens at the
// pointer as Popup opens it.
TEST(PopupMenu, BesideNoRectangleItOpensAtThePointer)
{
    MenuWithFechar m;
    const QRect shown = m.ShownBy([&] { m.menu->PopupBeside(QRect(), 100, 120); });
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(shown.topLeft(), QPoint(100, 120));
}
