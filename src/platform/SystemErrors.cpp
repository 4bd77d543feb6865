/*
 * Gets an error number's text from strerror_r, decodes it as local 8-bit, and strips trailing
 * periods and blanks.
 */
#include "SystemErrors.h"

#include <cstring>

QString SystemErrorText(int error)
{
    char buffer[256];
    QString text = QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
    while (!text.isEmpty() && (text.back() == QLatin1Char('.') || text.back().unicode() <= ' '))
        text.chop(1);
    return text;
}
