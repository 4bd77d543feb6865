// Answers the message boxes a test provokes: each box that appears is
// recorded (caption, text, icon) and closed with its OK button.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <vector>

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

class BoxWatcher {
public:
    BoxWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::allWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    seen.push_back({box->windowTitle(), box->text(), box->icon()});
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
