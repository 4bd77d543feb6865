// TIniFile: reads values of an INI file by section and key.
#pragma once

#include "FileName.h"

#include <QString>

class TIniFile {
public:
    // Keeps the name; opens and checks nothing.
    explicit TIniFile(const TFileName& fileName) : FileName(fileName) {}

    // The value of Ident in Section, at most 2047 characters, or Default when
    // the section or key is missing or the file cannot be read. Names match
    // ignoring case; blanks around name and value and one pair of quotation
    // marks around the value are removed.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;

    const TFileName FileName;
};

// The INI file of an executable: <folder>/<base>.INI, where base is the file
// name cut before its first '.'. When no file has exactly that name, a file
// of that folder whose name matches it ignoring ASCII case is taken. The
// part of the name formed from the executable's own path keeps that path's
// bytes, whatever they are.
TFileName IniFileNameFor(const QString& formedName);
