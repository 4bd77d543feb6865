#include "CardIdentity.h"

#include "Exceptions.h"
#include "FileUtils.h"
#include "LeasedFile.h"
#include "SystemErrors.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

TFileIdentity IdentityOf(const struct stat& st)
{
    TFileIdentity id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    return id;
}

namespace {

struct TLoaded {
    QByteArray path;
    TFileIdentity identity;
};
std::optional<TLoaded> lastLoaded;

struct TKept {
    TFileIdentity identity;
    // The deletion was refused for a reason that can pass: tried again.
    bool retry = false;
};
// Keyed by full path as bytes, so the same bare name in another folder is
// another file.
QHash<QByteArray, TKept> kept;
// The number of records after the last sweep; the next sweep comes when the
// records have doubled since, so each record costs a constant share of it.
qsizetype keptAfterSweep = 0;

std::optional<TFileIdentity> IdentityAt(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return IdentityOf(st);
}

// Drops the records whose file has gone or changed.
void SweepKept()
{
    for (auto it = kept.begin(); it != kept.end();) {
        if (IdentityAt(it.key()) == it->identity)
            ++it;
        else
            it = kept.erase(it);
    }
    keptAfterSweep = kept.size();
}

bool CanPass(int error)
{
    return error == EBUSY || error == EAGAIN || error == EINTR;
}

[[noreturn]] void RaiseDeleteError(const TFileName& name, int error)
{
    throw EDeleteError(QStringLiteral("Cannot delete file \"%1\". %2").arg(FullFileName(name), SystemErrorText(error)));
}

// Removes the name's entry when it still leads to the printed file.
bool DeletePrinted(const TFileName& name, const std::optional<TFileIdentity>& printed)
{
    const char* path = name.Path();
    struct stat entry, st;
    if (::lstat(path, &entry) != 0 || ::stat(path, &st) != 0)
        return false; // errno: the file is gone
    if (S_ISLNK(entry.st_mode) && !LinkMayBeFollowed(entry, st)) {
        errno = EACCES;
        return false;
    }
    if (!printed || !(IdentityOf(st) == *printed)) {
        // Not the file that was read (or none was): what is there now has
        // not been printed and must stay.
        errno = EBUSY;
        return false;
    }

    // Hold a read lease while removing, as the load does: it is refused
    // while a writer has the file open, and a writer that opens it from
    // now on waits until the lease is given back.
    TLeasedFile file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() >= 0) {
        if (!file.TakeReadLease() && (errno == EAGAIN || errno == EBUSY)) {
            errno = EBUSY;
            return false;
        }
        struct stat opened;
        if (::fstat(file.Fd(), &opened) != 0 || !(IdentityOf(opened) == *printed)) {
            errno = EBUSY;
            return false;
        }
    }

    // The name must still lead to that same file right before it goes. A
    // writer that replaces the name (rename over it) in the instant between
    // this check and the unlink would lose its file; the contract with the
    // writing application (never reuse the name of a card file still there)
    // rules that out, and while the lease is held no in-place write starts.
    if (::stat(path, &st) != 0)
        return false;
    if (!(IdentityOf(st) == *printed)) {
        errno = EBUSY;
        return false;
    }
    // A writer already waiting for our lease is opening this very file:
    // removing the name now would leave its writes in a nameless file.
    if (file.Leased() && ::fcntl(file.Fd(), F_GETLEASE) == F_UNLCK) {
        errno = EBUSY;
        return false;
    }
    return ::unlink(path) == 0;
}

} // namespace

std::optional<TFileIdentity> CurrentIdentity(const TFileName& name)
{
    if (name.IsEmpty())
        return std::nullopt;
    return IdentityAt(name.Bytes());
}

void RememberLoaded(const TFileName& name, const TFileIdentity& identity)
{
    lastLoaded = TLoaded{FullPath(name), identity};
}

std::optional<TFileIdentity> LoadedIdentity(const TFileName& name)
{
    if (!lastLoaded || lastLoaded->path != FullPath(name))
        return std::nullopt;
    return lastLoaded->identity;
}

void ForgetLoadedIdentity(const TFileName& name)
{
    if (lastLoaded && lastLoaded->path == FullPath(name))
        lastLoaded.reset();
}

bool DeleteFile(const TFileName& name)
{
    if (!DeletePrinted(name, LoadedIdentity(name)))
        return false;
    ForgetLoadedIdentity(name);
    return true;
}

void KeepPrintedCard(const TFileName& name, int error)
{
    const std::optional<TFileIdentity> printed = LoadedIdentity(name);
    if (!printed || !(CurrentIdentity(name) == printed))
        return;
    if (kept.size() >= 2 * std::max<qsizetype>(keptAfterSweep, 32))
        SweepKept();
    kept.insert(FullPath(name), TKept{*printed, CanPass(error)});
    if (!CanPass(error))
        RaiseDeleteError(name, error);
}

bool SkipPrintedCard(const TFileName& name)
{
    if (kept.isEmpty())
        return false;
    const auto it = kept.find(FullPath(name));
    if (it == kept.end())
        return false;
    if (!(CurrentIdentity(name) == it->identity)) {
        kept.erase(it);
        return false;
    }
    if (!it->retry)
        return true;
    if (DeletePrinted(name, it->identity)) {
        kept.erase(it);
        return true;
    }
    const int error = errno;
    if (!(CurrentIdentity(name) == it->identity)) {
        kept.erase(it); // gone or written anew meanwhile
        return false;
    }
    if (!CanPass(error)) {
        it->retry = false;
        RaiseDeleteError(name, error);
    }
    return true;
}

int KeptCardCount()
{
    return int(kept.size());
}
