// The standard message dialog: caption and icon by type, one OK button that
// Enter, Esc and the close box also take, modal, centred on the screen.
#pragma once

#include <QString>

enum class TMsgDlgType { mtWarning, mtError };

void MessageDlg(const QString& message, TMsgDlgType type);
