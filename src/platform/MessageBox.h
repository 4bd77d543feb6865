// The message box of the layer: one OK button, no icon on it, centred below
// the message; the message shown as plain text and whole; the box, with the
// frame a window manager draws around it, centred on the screen and never
// larger than it.
#pragma once

#include "WindowFrame.h"

#include <QMessageBox>

class QTextEdit;

class TMessageBox : public QMessageBox {
public:
    // The message is shown as it is, never read as markup (messages carry
    // file names, settings and print server texts); a carriage return, alone
    // or before a line feed, starts a new line.
    TMessageBox(Icon icon, const QString& caption, const QString& message);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitMessage(const QRect& screen);
    void UndoWidthCap();
    void Centre();

    QTextEdit* message_ = nullptr;
    // Centres the box again when the window manager reports its frame.
    TFrameWatch frame_{this, [this] {
        if (isVisible())
            Centre();
    }};
};
