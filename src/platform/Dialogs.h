// The standard message dialog: caption and icon by type, one OK button that
// Enter, Esc and the close box also take, modal, centred on the screen.
#pragma once

#include <QString>

enum class TMsgDlgType { mtWarning, mtError };

void MessageDlg(const QString& message, TMsgDlgType type);

class QMessageBox;
class QWidget;
// Places a box in the middle of the screen.
void CenterOnScreen(QWidget* box);

// Sets the text of a message box as it is, never read as markup (messages
// carry file names, settings and print server texts); a carriage return,
// alone or before a line feed, starts a new line.
void SetMessageText(QMessageBox* box, const QString& message);
