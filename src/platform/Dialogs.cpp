/*
 * Shows a message box and waits for it to close. mtWarning gets the warning icon and the caption
 * Warning; any other type gets the critical icon and the caption Error.
 */
#include "Dialogs.h"

#include "Forms.h"
#include "MessageBox.h"

void MessageDlg(const QString& message, TMsgDlgType type)
{
    const bool warning = type == TMsgDlgType::mtWarning;
    TMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Critical,
                    warning ? QStringLiteral("Warning") : QStringLiteral("Error"), message);
    box.setObjectName(warning ? QStringLiteral("WarningDialog") : QStringLiteral("ErrorDialog"));
    if (Application)
        Application->MakeModal(&box);
    box.exec();
}
