/*
 * Tests names against the file system with stat, resolves relative names against the process's
 * current directory, and decides when a symbolic link may be followed.
 */
#include "FileUtils.h"

#include "SysUtils.h"

#include <cstdlib>
#include <memory>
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

TFileName CurrentDirectory()
{
    // getcwd with a null buffer and size 0 allocates the buffer, which free releases here. On
    // failure the result is an empty TFileName.
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? TFileName::FromBytes(QByteArray(cwd.get())) : TFileName();
}

QByteArray FullPath(const TFileName& name)
{
    if (name.Bytes().startsWith('/'))
        return name.Bytes();
    // An empty current directory still gets the '/' below, so a name "a" becomes "/a".
    // FullFileName instead returns the name unchanged.
    QByteArray path = CurrentDirectory().Bytes();
    if (!path.endsWith('/'))
        path.append('/');
    return path + name.Bytes();
}

QString FullFileName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    const TFileName folder = CurrentDirectory();
    if (folder.IsEmpty())
        return name;
    return folder.Text().endsWith(QLatin1Char('/')) ? folder.Text() + name : folder.Text() + QLatin1Char('/') + name;
}
