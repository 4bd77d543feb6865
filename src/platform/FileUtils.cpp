#include "FileUtils.h"

#include "CardFile.h"
#include "SysUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsAscii(const QString& text)
{
    for (QChar ch : text)
        if (ch.unicode() >= 0x80)
            return false;
    return true;
}

bool EntryExists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

QByteArray EncodeFileName(const QString& name)
{
    // Each part of the path is written as UTF-8, unless no entry of that
    // UTF-8 name exists and the part's Windows-1252 bytes name one: a card
    // written under a Windows-1252 name is listed by its decoded text and
    // must still be reachable by it.
    QByteArray result;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result.append('/');
        const QString& part = parts.at(i);
        const QByteArray utf8 = part.toUtf8();
        if (IsAscii(part) || EntryExists(result + utf8)) {
            result.append(utf8);
            continue;
        }
        const QByteArray cp1252 = EncodeWindows1252(part);
        if (!cp1252.isEmpty() && EntryExists(result + cp1252))
            result.append(cp1252);
        else
            result.append(utf8);
    }
    return result;
}

bool FileExists(const QString& name)
{
    if (name.isEmpty())
        return false;
    struct stat st;
    return ::stat(EncodeFileName(name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const QString& name)
{
    if (name.isEmpty())
        return false;
    struct stat st;
    return ::stat(EncodeFileName(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const QString& name)
{
    const QByteArray path = EncodeFileName(name);
    const std::optional<TFileIdentity> loaded = LoadedIdentity(name);

    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return false; // errno from stat: the file is gone
    if (!loaded || !(IdentityOf(st) == *loaded)) {
        // Not the file that was read (or none was): what is there now has
        // not been printed and must stay.
        errno = EBUSY;
        return false;
    }

    // Hold a read lease while removing, as the load does: it is refused
    // while a writer has the file open, and a writer that opens it from
    // now on waits until the lease is given back.
    TLeasedFile file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() >= 0) {
        if (!file.TakeReadLease() && (errno == EAGAIN || errno == EBUSY)) {
            errno = EBUSY;
            return false;
        }
        struct stat opened;
        if (::fstat(file.Fd(), &opened) != 0 || !(IdentityOf(opened) == *loaded)) {
            errno = EBUSY;
            return false;
        }
    }

    // The name must still lead to that same file right before it goes. A
    // writer that replaces the name (rename over it) in the instant between
    // this check and the unlink would lose its file; the contract with the
    // writing application (never reuse the name of a card file still there)
    // rules that out, and while the lease is held no in-place write starts.
    if (::stat(path.constData(), &st) != 0)
        return false;
    if (!(IdentityOf(st) == *loaded)) {
        errno = EBUSY;
        return false;
    }
    // A writer already waiting for our lease is opening this very file:
    // removing the name now would leave its writes in a nameless file.
    if (file.Leased() && ::fcntl(file.Fd(), F_GETLEASE) == F_UNLCK) {
        errno = EBUSY;
        return false;
    }
    if (::unlink(path.constData()) != 0)
        return false;
    ForgetLoadedIdentity(name);
    return true;
}
