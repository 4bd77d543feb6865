#include "FileUtils.h"

#include "SysUtils.h"

#include <climits>
#include <unistd.h>

namespace {

// The file an entry leads to: its own stat, or for a symbolic link that may
// be followed, the stat of the file it points to.
bool UsableEntry(const TFileName& name, struct stat& st)
{
    if (name.IsEmpty() || ::lstat(name.Path(), &st) != 0)
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    const struct stat link = st;
    return ::stat(name.Path(), &st) == 0 && LinkMayBeFollowed(link, st);
}

} // namespace

bool FileExists(const TFileName& name)
{
    struct stat st;
    return UsableEntry(name, st) && S_ISREG(st.st_mode);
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
