// Answers the message boxes a test provokes: each box that appears is
// recorded (caption, the text as the box shows it, icon) and closed with its
// OK button.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <vector>

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

// The text a box shows: its text as it is when read as plain text, or what
// remains of it once read as markup.
inline QString ShownText(const QMessageBox* box)
{
    const Qt::TextFormat format = box->textFormat();
    const bool markup = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(box->text()));
    if (!markup)
        return box->text();
    QTextDocument document;
    document.setHtml(box->text());
    return document.toPlainText();
}

class BoxWatcher {
public:
    BoxWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::allWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    seen.push_back({box->windowTitle(), ShownText(box), box->icon()});
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        timer_.start();
    }

    std::vector<SeenBox> seen;

private:
    QTimer timer_;
};
