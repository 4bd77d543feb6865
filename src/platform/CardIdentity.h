// The identity of card files, kept in this one place: which file the last
// load read (only that file is ever deleted), and which printed files are
// kept because their deletion was refused (they are not printed again while
// they stay unchanged). Records are found by hash and dropped once their
// file has gone or changed, so they stay bounded by the files that exist.
#pragma once

#include "FileName.h"
#include "PinnedFile.h"

#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// What tells one file from another written under the same name later:
// device, inode, size and modification time.
struct TFileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    bool operator==(const TFileIdentity& other) const
    {
        return dev == other.dev && ino == other.ino && size == other.size
            && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
    }
};

TFileIdentity IdentityOf(const struct stat& st);

// The identity of the file that the name leads to now (following a
// symbolic link); none when there is no such file.
std::optional<TFileIdentity> CurrentIdentity(const TFileName& name);

// Notes the file that a load of that name (resolved against the current
// directory) has read.
void RememberLoaded(const TFileName& name, const TFileIdentity& identity);
// The identity of the file read by the last load, when that load was of this
// name; none otherwise, or once that file has been deleted.
std::optional<TFileIdentity> LoadedIdentity(const TFileName& name);
void ForgetLoadedIdentity(const TFileName& name);

// Removes the card file of that name only when it is still the file that
// the last load read (same device, inode, size and modification time); a
// file written anew since then stays, and so does a symbolic link that may
// not be followed. A link is removed, never the file it points to. Answers
// whether the file was removed; errno tells why not. betweenCheckAndOpen
// runs after the name has been judged and before anything is opened (a
// seam for tests).
bool DeleteFile(const TFileName& name, const TBetweenCheckAndOpen& betweenCheckAndOpen = {});

// After DeleteFile refused to remove a printed card with this errno (at the
// time now): when the name still leads to the printed file, it is kept so
// that it is not printed again. A refusal that can pass (a writer has the
// file open, a busy mount) is tried again by SkipPrintedCard; any other
// raises EDeleteError "Cannot delete file "%s". %s" once. A file gone or
// written anew is no kept card.
void KeepPrintedCard(const TFileName& name, int error,
                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// True when the name leads to a printed card kept by KeepPrintedCard, which
// is then passed over. Its deletion, if it was refused for a reason that can
// pass, is tried again first (at the time now); once refused for good, or
// refused for more than a minute since the first refusal, it raises
// EDeleteError once and is not tried again. A kept file that has gone or
// changed is forgotten (a new card).
bool SkipPrintedCard(const TFileName& name,
                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// The number of kept records (for tests of their bound).
int KeptCardCount();
