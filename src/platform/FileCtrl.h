// TFileListBox: the sorted listing of a folder's card files.
#pragma once

#include "StdCtrls.h"

class TFileListBox : public TListBox {
public:
    explicit TFileListBox(TComponent* owner);
    void SetProperty(const QString& name, const TPropValue& value) override;

    // The folder listed: the working directory at creation, then the folder
    // the list was pointed at, absolute, as the system reports it.
    QString Directory;
    // Patterns separated by ';', matched ignoring case.
    QString Mask = QStringLiteral("*");

    // Points the list at a folder and lists it; raises EInOutError when the
    // folder cannot be entered, leaving Directory and the current directory.
    void ApplyFilePath(const QString& folder);
    // Makes Directory the current directory and lists it (nothing while the
    // list has not been pointed anywhere). Raises EInOutError before Items
    // is emptied when the folder cannot be entered.
    void Update();
    bool HasBeenPointed() const { return pointed_; }

private:
    // Empties Items and fills it with the current directory's card files.
    void ListCurrentDirectory();

    bool pointed_ = false;
    // Directory's bytes, as the system reported them.
    QByteArray directory_;
};

// True when the name matches the pattern, letter case ignored: '*' stands
// for any run of characters (also none), '?' for exactly one.
bool MatchesMask(const QString& name, const QString& pattern);
