// File and folder tests and removal on names relative to the current
// directory (the spool folder) or absolute.
#pragma once

#include <QByteArray>
#include <QString>

// The bytes of a file name given as text (UTF-8).
QByteArray EncodeFileName(const QString& name);
// True when a regular file of that name exists (following a symbolic link).
bool FileExists(const QString& name);
// True when a folder of that name exists; an empty name gives false.
bool DirectoryExists(const QString& name);
// Removes the card file of that name. It removes it only when it is still
// the file that the last load of that name read (same device, inode, size
// and modification time); a file written anew since then stays. Answers
// whether the file was removed; errno tells why not.
bool DeleteFile(const QString& name);
