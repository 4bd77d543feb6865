#include "CardIdentity.h"

#include "Exceptions.h"
#include "FileUtils.h"
#include "LeasedFile.h"
#include "PinnedFile.h"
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

// A deletion refused for a reason that can pass is tried again at each tick
// for this long; a refusal that lasts longer is shown once, like a lasting
// one, and not tried again.
constexpr std::chrono::seconds kRetryDeleteFor{60};

struct TKept {
    TFileIdentity identity;
    // The deletion was refused for a reason that can pass: tried again.
    bool retry = false;
    // When that first refusal came.
    std::chrono::steady_clock::time_point refusedAt;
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

// Removes the name's entry when it still leads to the printed file. The name
// is pinned and judged through its handles; the lease is taken on the file
// that passed and the entry removed is the one pinned, so a name changed
// meanwhile cannot make anything else be opened or removed.
bool DeletePrinted(const TFileName& name, const std::optional<TFileIdentity>& printed,
                   const TBetweenCheckAndOpen& betweenCheckAndOpen = {})
{
    const TPinnedFile pinned(name);
    if (pinned.Error() != 0) {
        errno = pinned.Error(); // the file is gone
        return false;
    }
    if (pinned.IsLink() && !LinkMayBeFollowed(pinned.Entry(), pinned.Target())) {
        errno = EACCES;
        return false;
    }
    if (!printed || !(IdentityOf(pinned.Target()) == *printed)) {
        // Not the file that was read (or none was): what is there now has
        // not been printed and must stay.
        errno = EBUSY;
        return false;
    }

    if (betweenCheckAndOpen)
        betweenCheckAndOpen();
    // Hold a read lease while removing, as the load does: it is refused
    // while a writer has the file open, and a writer that opens it from
    // now on waits until the lease is given back.
    TLeasedFile file(pinned.OpenTarget(O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (file.Fd() >= 0 && !file.TakeReadLease() && (errno == EAGAIN || errno == EBUSY)) {
        errno = EBUSY;
        return false;
    }

    // The printed file must be unchanged right before its entry goes, and
    // the name must still hold that entry (RemoveEntry checks it); while
    // the lease is held no in-place write starts.
    struct stat st;
    if (!pinned.TargetNow(st))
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
    return pinned.RemoveEntry();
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

bool DeleteFile(const TFileName& name, const TBetweenCheckAndOpen& betweenCheckAndOpen)
{
    if (!DeletePrinted(name, LoadedIdentity(name), betweenCheckAndOpen))
        return false;
    ForgetLoadedIdentity(name);
    return true;
}

void KeepPrintedCard(const TFileName& name, int error, std::chrono::steady_clock::time_point now)
{
    const std::optional<TFileIdentity> printed = LoadedIdentity(name);
    if (!printed || !(CurrentIdentity(name) == printed))
        return;
    if (kept.size() >= 2 * std::max<qsizetype>(keptAfterSweep, 32))
        SweepKept();
    kept.insert(FullPath(name), TKept{*printed, CanPass(error), now});
    if (!CanPass(error))
        RaiseDeleteError(name, error);
}

bool SkipPrintedCard(const TFileName& name, std::chrono::steady_clock::time_point now)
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
    if (!CanPass(error) || now - it->refusedAt > kRetryDeleteFor) {
        it->retry = false;
        RaiseDeleteError(name, error);
    }
    return true;
}

int KeptCardCount()
{
    return int(kept.size());
}
