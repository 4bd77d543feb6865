#include "PinnedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The text of the pinned link: read from the link itself, so it is the text
// of the link that was checked.
bool ReadLinkText(int linkFd, off_t sizeHint, QByteArray& text)
{
    qsizetype capacity = sizeHint > 0 ? qsizetype(sizeHint) + 1 : 256;
    for (;;) {
        text.resize(capacity);
        const ssize_t n = ::readlinkat(linkFd, "", text.data(), size_t(text.size()));
        if (n < 0)
            return false;
        if (n < capacity) {
            text.resize(n);
            return true;
        }
        capacity *= 2;
    }
}

void CloseFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

TPinnedFile::TPinnedFile(const TFileName& name)
{
    if (name.IsEmpty()) {
        error_ = ENOENT;
        return;
    }
    // The folder and the entry's name in it; a name that ends in '/' names
    // a folder, which is its own entry.
    const QByteArray& path = name.Bytes();
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash);
    if (folder.isEmpty())
        folder = "/";
    entryName_ = slash < 0 ? path : path.mid(slash + 1);
    if (entryName_.isEmpty()) {
        folder = path;
        entryName_ = ".";
    }

    folderFd_ = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
        error_ = errno;
        return;
    }
    entryFd_ = ::openat(folderFd_, entryName_.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entryFd_ < 0 || ::fstat(entryFd_, &entry_) != 0) {
        error_ = errno;
        return;
    }
    if (!S_ISLNK(entry_.st_mode)) {
        target_ = entry_;
        return;
    }
    // A link's text is resolved from the link's own folder, as the kernel
    // does; the file it leads to is pinned the same way, opening nothing.
    QByteArray text;
    if (!ReadLinkText(entryFd_, entry_.st_size, text)) {
        error_ = errno;
        return;
    }
    targetFd_ = ::openat(folderFd_, text.constData(), O_PATH | O_CLOEXEC);
    if (targetFd_ < 0 || ::fstat(targetFd_, &target_) != 0)
        error_ = errno;
}

TPinnedFile::~TPinnedFile()
{
    const int saved = errno;
    CloseFd(targetFd_);
    CloseFd(entryFd_);
    CloseFd(folderFd_);
    errno = saved;
}

bool TPinnedFile::TargetNow(struct stat& st) const
{
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    return ::fstat(TargetFd(), &st) == 0;
}

int TPinnedFile::OpenTarget(int flags) const
{
    if (error_ != 0) {
        errno = error_;
        return -1;
    }
    struct stat now;
    if (::fstat(TargetFd(), &now) != 0)
        return -1;
    if (!S_ISREG(now.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Opening the handle's entry in /proc opens the very file it holds (so
    // /proc must be mounted); the usual permission checks apply.
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(TargetFd());
    return ::open(handle.constData(), flags | O_CLOEXEC);
}

bool TPinnedFile::RemoveEntry() const
{
    if (error_ != 0) {
        errno = error_;
        return false;
    }
    // The name must still hold the pinned entry right before it goes. An
    // entry put under the name in the instant between this check and the
    // unlink would be removed instead; the writing application never reuses
    // the name of a card file still there, which rules that out.
    struct stat now;
    if (::fstatat(folderFd_, entryName_.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (now.st_dev != entry_.st_dev || now.st_ino != entry_.st_ino) {
        errno = EBUSY;
        return false;
    }
    return ::unlinkat(folderFd_, entryName_.constData(), 0) == 0;
}
