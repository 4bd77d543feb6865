#include "MessageBox.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

TMessageBox::TMessageBox(Icon icon, const QString& caption, const QString& message)
    : QMessageBox(icon, caption, QString(), QMessageBox::Ok)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setTextFormat(Qt::PlainText);
    setText(text);
    setDefaultButton(QMessageBox::Ok);
    setEscapeButton(QMessageBox::Ok);

    // Qt's own label wraps only between words, so one long run (a file
    // path, a mistyped setting) would widen the box past the screen. The
    // message is shown instead by a text view that also breaks such runs and
    // scrolls when the message is taller than the screen allows.
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!label || !grid)
        return;
    message_ = new QTextEdit(this);
    message_->setObjectName(QStringLiteral("MessageText"));
    message_->setFrameShape(QFrame::NoFrame);
    message_->setFocusPolicy(Qt::NoFocus);
    message_->setContextMenuPolicy(Qt::NoContextMenu);
    message_->setTextInteractionFlags(Qt::NoTextInteraction);
    message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    message_->viewport()->setAutoFillBackground(false);
    message_->document()->setDocumentMargin(0);
    message_->setPlainText(text);
    delete grid->replaceWidget(label, message_);
    grid->setAlignment(message_, Qt::AlignLeft | Qt::AlignVCenter);
    label->hide();
}

void TMessageBox::showEvent(QShowEvent* event)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // A change of style puts the style's own button layout and icons back,
    // so they are set each time the box is shown.
    if (auto* buttons = findChild<QDialogButtonBox*>())
        buttons->setCenterButtons(true);
    if (QAbstractButton* ok = button(QMessageBox::Ok))
        ok->setIcon(QIcon());
    if (message_ && area.isValid())
        FitMessage(area);
    // Qt gives the box its size here, never wider than its own cap.
    QMessageBox::showEvent(event);
    UndoWidthCap();
    Centre();
}

// Qt sizes the box again whenever its layout asks for it.
bool TMessageBox::event(QEvent* event)
{
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        UndoWidthCap();
        Centre();
    }
    return handled;
}

void TMessageBox::resizeEvent(QResizeEvent* event)
{
    QMessageBox::resizeEvent(event);
    if (isVisible())
        Centre();
}

// Qt caps a message box's width (1000 pixels at most on wide screens) and
// cuts whatever lies beyond it; the message is already wrapped at half the
// screen's width, so the box takes the width its layout needs.
void TMessageBox::UndoWidthCap()
{
    if (!message_ || !layout())
        return;
    layout()->activate();
    const QSize needed = layout()->totalMinimumSize();
    if (needed.width() > width() || needed.height() > height())
        setFixedSize(qMax(width(), needed.width()), qMax(height(), needed.height()));
}

// Centres the box on the screen with the frame the window manager reports
// around it (none before it has framed the box, or where none runs). The
// sums are made in device pixels, the unit of the reported frame.
void TMessageBox::Centre()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const qreal ratio = devicePixelRatioF();
    const QMargins frame = ReportedFrame(this);
    const QSizeF outer(width() * ratio + frame.left() + frame.right(), height() * ratio + frame.top() + frame.bottom());
    const QPointF outerTopLeft(area.left() * ratio + (area.width() * ratio - outer.width()) / 2,
                               area.top() * ratio + (area.height() * ratio - outer.height()) / 2);
    const QPoint client = ((outerTopLeft + QPointF(frame.left(), frame.top())) / ratio).toPoint();
    if (client != geometry().topLeft())
        setGeometry(QRect(client, size()));
}

// The message keeps its lines up to half the screen's width and wraps
// beyond it; it scrolls when the box would be taller than the screen.
void TMessageBox::FitMessage(const QRect& screen)
{
    const auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label) {
        message_->setFont(label->font());
        QPalette palette = message_->palette();
        palette.setColor(QPalette::Text, label->palette().color(QPalette::WindowText));
        message_->setPalette(palette);
    }
    // Measured on a document of its own: the view lays its document out
    // again, in parts, whenever its width changes.
    QTextDocument document;
    document.setDefaultFont(message_->font());
    document.setDocumentMargin(0);
    document.setDefaultTextOption(message_->document()->defaultTextOption());
    document.setPlainText(text());
    document.setTextWidth(qMin(int(std::ceil(document.idealWidth())), screen.width() / 2));
    // As wide as its longest line once wrapped.
    const int width = int(std::ceil(document.idealWidth()));
    document.setTextWidth(width);
    const int height = int(std::ceil(document.size().height()));
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setFixedSize(width, height);

    // What the box adds around the message, and the window frame's title bar.
    layout()->activate();
    const int around = layout()->totalMinimumSize().height() - height +
                       style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int room = screen.height() - around;
    if (height > room) {
        message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        message_->setFixedSize(width + message_->verticalScrollBar()->sizeHint().width(), qMax(room, 0));
    }
}
