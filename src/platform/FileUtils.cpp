#include "FileUtils.h"

#include "SysUtils.h"

#include <climits>
#include <unistd.h>

bool FileExists(const TFileName& name)
{
    struct stat st;
    return !name.IsEmpty() && ::stat(name.Path(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const TFileName& name)
{
    struct stat st;
    return !name.IsEmpty() && ::stat(name.Path(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LinkMayBeFollowed(const struct stat& link, const struct stat& target)
{
    return link.st_uid == ::geteuid() || link.st_uid == target.st_uid;
}

QString FullFileName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
        return name;
    QString folder = DecodeAnsi(QByteArray(buffer));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + name;
}
