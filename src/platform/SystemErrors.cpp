#include "SystemErrors.h"

#include <cstring>

QString SystemErrorText(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    while (!text.isEmpty() && (text.back() == QLatin1Char('.') || text.back().unicode() <= ' '))
        text.chop(1);
    return text;
}
