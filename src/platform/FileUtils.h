// File and folder tests on names relative to the current directory (the
// spool folder) or absolute, and the rule for symbolic links.
#pragma once

#include "FileName.h"

#include <QString>
#include <sys/stat.h>

// True when a regular file of that name exists (following a symbolic link).
bool FileExists(const TFileName& name);
// True when a folder of that name exists; an empty name gives false.
bool DirectoryExists(const TFileName& name);

// Whether a symbolic link (link: its own lstat) may be followed to the file
// it points to (target: that file's stat): only when its owner is this
// process's user or the owner of that file, as the kernel rules for links
// in shared folders. Anyone who may write to the spool folder could
// otherwise have a file printed that they may not read.
bool LinkMayBeFollowed(const struct stat& link, const struct stat& target);

// The current directory as the system reports it; empty when it cannot.
TFileName CurrentDirectory();
// The name resolved against the current directory: its bytes, and its text
// as shown in messages.
QByteArray FullPath(const TFileName& name);
QString FullFileName(const QString& name);
