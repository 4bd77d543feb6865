// Card files: reading one whole while no writer has it open, splitting it
// into lines, and remembering which file was read so that only that file
// is ever deleted (FileUtils.h DeleteFile).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
std::optional<TFileIdentity> CurrentIdentity(const QString& name);
// The identity of the file read by the last successful load of that name
// (resolved against the current directory), for the whole run; none when
// that name was never loaded or its file has been deleted since.
std::optional<TFileIdentity> LoadedIdentity(const QString& name);
void ForgetLoadedIdentity(const QString& name);

// The name resolved against the current directory, as shown in messages.
QString FullFileName(const QString& name);

// The lines of a card file's bytes: the content ends at the first NUL; a
// line ends at CR, LF or CR LF; a break at the very end adds no line.
QList<QByteArray> SplitCardLines(const QByteArray& content);

// Leases on files being read or removed: a writer that opens such a file
// makes the kernel send SIGIO, whose default action would end the process.
// Called before every lease; it sets SIGIO to be ignored once, unless a
// handler of its own is already installed.
void IgnoreLeaseBreakSignal();

// A file descriptor closed on every way out; a lease taken on it is given
// back first.
class TLeasedFile {
public:
    explicit TLeasedFile(int fd) : fd_(fd) {}
    ~TLeasedFile();
    TLeasedFile(const TLeasedFile&) = delete;
    TLeasedFile& operator=(const TLeasedFile&) = delete;

    int Fd() const { return fd_; }
    bool Leased() const { return leased_; }
    // Takes a read lease; false with errno when the kernel refuses it.
    bool TakeReadLease();

private:
    int fd_;
    bool leased_ = false;
};
