// The message box of the layer: one OK button, no icon on it, centred below
// the message; the message shown as plain text; the box centred on the
// screen and never larger than it.
#pragma once

#include <QMessageBox>

class QTextEdit;

class TMessageBox : public QMessageBox {
public:
    // The message is shown as it is, never read as markup (messages carry
    // file names, settings and print server texts); a carriage return, alone
    // or before a line feed, starts a new line.
    TMessageBox(Icon icon, const QString& caption, const QString& message);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FitMessage(const QRect& screen);

    QTextEdit* message_ = nullptr;
};
