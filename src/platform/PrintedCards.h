// Cards that were printed but whose file could not be deleted. They are kept
// for the run so that the same file is not printed again while it stays
// unchanged; a file changed or written anew under that name is a new card.
#pragma once

#include <QString>

// Remembers the file that the last load of this name read.
void KeepAsPrinted(const QString& name);
// True when the file of this name is one that was printed and kept.
bool IsKeptAsPrinted(const QString& name);
