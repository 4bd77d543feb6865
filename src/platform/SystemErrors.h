// The system's text for an error number, as messages quote it.
#pragma once

#include <QString>

// strerror's text with trailing periods, blanks and control characters removed.
QString SystemErrorText(int error);
