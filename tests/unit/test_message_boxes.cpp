#include "Dialogs.h"
#include "Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

QRect ScreenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// What a shown box looks like, read while it is open.
struct ShownBox {
    QString text;
    QRect frame;
    QRect ok;
    bool okHasIcon = true;
    QRect message; // the message's view, in screen coordinates
    bool messageWhole = false; // every line fits the view's width, and its height or a scroll bar
};

// Runs show(), which opens one box, records the box while it is open and
// closes it with OK.
ShownBox Inspect(const std::function<void()>& show)
{
    ShownBox seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            seen.text = box->text();
            seen.frame = box->frameGeometry();
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            seen.ok = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
            seen.okHasIcon = !ok->icon().isNull();
            if (auto* view = box->findChild<QTextEdit*>(); view && view->isVisible()) {
                seen.message = QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
                const QSizeF document = view->document()->size();
                const QSize room = view->viewport()->size();
                seen.messageWhole = view->document()->idealWidth() <= room.width() &&
                                    (document.height() <= room.height() || view->verticalScrollBar()->isVisible());
            }
            ok->click();
        }
    });
    poll.start();
    show();
    return seen;
}

// Desktops whose style puts icons on dialog buttons (the generic X11 one
// does), for the length of a test.
class ButtonIconsStyle {
public:
    ButtonIconsStyle() : name_(QApplication::style()->name())
    {
        struct Style : QProxyStyle {
            using QProxyStyle::QProxyStyle;
            int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* data) const override
            {
                if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
                    return 1;
                return QProxyStyle::styleHint(hint, option, widget, data);
            }
        };
        QApplication::setStyle(new Style(name_));
    }
    ~ButtonIconsStyle() { QApplication::setStyle(name_); }

private:
    QString name_;
};

QString Repeated(const char* piece, int times)
{
    return QString::fromLatin1(piece).repeated(times);
}

} // namespace

// Every box, from the default handler or the message dialog, is centred on
// the screen with the size it is shown with and lies wholly on the screen,
// however long its message: a long text wraps, a long unbroken run is broken,
// a text taller than the screen scrolls. Its one OK button carries no icon
// and is centred below the message. The text itself is kept as it is.
TEST(MessageBoxes, CentredOnTheScreenAndWhollyOnIt)
{
    const QString cases[] = {
        QStringLiteral("File not found."),
        QStringLiteral("O arquivo de configuração não foi encontrado!\n"
                       "O gerênciador de impressão não irá funcionar corretamente!"),
        QStringLiteral("Cannot open file \"/tmp/e2e.AbCdEf/spool/held-card-with-a-rather-long-name-0001.car\". "
                       "Resource temporarily unavailable."),
        QStringLiteral("'%1' is not a valid floating point value.").arg(Repeated("x", 150)),
        QStringLiteral("Cannot open file \"/%1.car\".").arg(Repeated("d", 3000)),
        Repeated("Too long to fit on the screen in any width. ", 400),
        Repeated("line\n", 200),
    };
    const std::function<void(const QString&)> shows[] = {
        [](const QString& text) { Application->ShowException(text); },
        [](const QString& text) { MessageDlg(text, TMsgDlgType::mtError); },
        [](const QString& text) { MessageDlg(text, TMsgDlgType::mtWarning); },
    };
    const ButtonIconsStyle style;
    const QRect screen = ScreenArea();
    for (const auto& show : shows) {
        for (const QString& text : cases) {
            const ShownBox box = Inspect([&] { show(text); });
            SCOPED_TRACE(text.left(80).toStdString());
            EXPECT_EQ(box.text, text);
            EXPECT_TRUE(screen.contains(box.frame)) << "box at " << box.frame.x() << "," << box.frame.y() << " size "
                                                    << box.frame.width() << "x" << box.frame.height();
            EXPECT_LE(std::abs(box.frame.center().x() - screen.center().x()), 1);
            EXPECT_LE(std::abs(box.frame.center().y() - screen.center().y()), 1);
            EXPECT_TRUE(box.frame.contains(box.ok));
            EXPECT_FALSE(box.okHasIcon);
            EXPECT_LE(std::abs(box.ok.center().x() - box.frame.center().x()), 1);
            EXPECT_FALSE(box.message.isNull());
            EXPECT_TRUE(box.frame.contains(box.message));
            EXPECT_GT(box.ok.top(), box.message.bottom());
            EXPECT_TRUE(box.messageWhole);
        }
    }
}
