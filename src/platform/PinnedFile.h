// Card names pinned without being followed: the entry a name holds, and for a
// symbolic link the file it leads to, are held by handles that open nothing
// (O_PATH), so the file that is checked is the file that is then read or
// removed, whatever the name is changed to meanwhile.
#pragma once

#include "FileName.h"

#include <QByteArray>
#include <functional>
#include <sys/stat.h>

// Runs between the checks made on a pinned file and its open: a seam for
// tests that change the name at that instant; empty in the program.
using TBetweenCheckAndOpen = std::function<void()>;

class TPinnedFile {
public:
    // Pins the entry of that name (resolved against the current directory)
    // in its folder without following it; for a symbolic link also the file
    // its text leads to at this moment. Error() tells whether it worked.
    explicit TPinnedFile(const TFileName& name);
    ~TPinnedFile();
    TPinnedFile(const TPinnedFile&) = delete;
    TPinnedFile& operator=(const TPinnedFile&) = delete;

    // 0 once pinned; otherwise the errno of the step that failed (no such
    // entry, a link leading nowhere, ...).
    int Error() const { return error_; }
    bool IsLink() const { return S_ISLNK(entry_.st_mode); }
    // The entry's own status: for a link, the link's (its owner).
    const struct stat& Entry() const { return entry_; }
    // The status of the file the entry leads to: the entry itself, or the
    // file the link led to when it was pinned.
    const struct stat& Target() const { return target_; }
    // The status of that same file now; false with errno when it fails.
    bool TargetNow(struct stat& st) const;

    // Opens the pinned file with these flags, through its handle: the file
    // that was checked, never what the name leads to now. Only a regular
    // file is opened (anything else would wait for a writer or reach a
    // device); otherwise -1 with errno EINVAL. -1 with errno on failure.
    int OpenTarget(int flags) const;
    // Removes the entry (a link, never the file it leads to) when the name
    // still holds the pinned entry; otherwise false with errno EBUSY, or
    // false with the system's errno.
    bool RemoveEntry() const;

private:
    int TargetFd() const { return targetFd_ >= 0 ? targetFd_ : entryFd_; }

    int error_ = 0;
    int folderFd_ = -1;
    int entryFd_ = -1;
    // Only for a link: the file it led to.
    int targetFd_ = -1;
    QByteArray entryName_;
    struct stat entry_ {};
    struct stat target_ {};
};
