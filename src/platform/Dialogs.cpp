#include "Dialogs.h"

#include "Forms.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

void MessageDlg(const QString& message, TMsgDlgType type)
{
    const bool warning = type == TMsgDlgType::mtWarning;
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Critical,
                    warning ? QStringLiteral("Warning") : QStringLiteral("Error"), QString(), QMessageBox::Ok);
    SetMessageText(&box, message);
    box.setObjectName(warning ? QStringLiteral("WarningDialog") : QStringLiteral("ErrorDialog"));
    box.setEscapeButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    if (Application)
        Application->MakeModal(&box);
    CenterOnScreen(&box);
    box.exec();
}

void CenterOnScreen(QWidget* box)
{
    box->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = box->frameGeometry();
        r.moveCenter(screen->geometry().center());
        box->move(r.topLeft());
    }
}

void SetMessageText(QMessageBox* box, const QString& message)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
}
