#include "CardFile.h"

#include "CardIdentity.h"
#include "Exceptions.h"
#include "FileUtils.h"
#include "LeasedFile.h"
#include "PinnedFile.h"
#include "Strings.h"
#include "SysUtils.h"
#include "SystemErrors.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

// Lines 1 to 8 fill the card's fields; the file is not read past them.
constexpr int kCardLines = 8;
// Of a longer line, the first and the last 16 KiB are kept: a left-aligned
// field shows the start of its text and a right-aligned one its end, and
// neither can show as much as 4,096 characters on a card. A line of fewer
// than 32 KiB is kept whole.
constexpr qsizetype kKeptLineEnd = 16 * 1024;
// The read goes on handling window events at least this often (ms).
constexpr qint64 kEventsEvery = 100;

[[noreturn]] void RaiseOpenError(const QString& name, const QString& reason)
{
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FullFileName(name), reason));
}

bool SameContentState(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

TCardLineSplitter::TCardLineSplitter(int maxLines, qsizetype keepEachEnd) : maxLines_(maxLines), keep_(keepEachEnd)
{
}

bool TCardLineSplitter::Feed(const char* data, qsizetype size)
{
    qsizetype i = 0;
    while (i < size && !done_) {
        // One LF after a CR belongs to that CR's break.
        if (skipLF_) {
            skipLF_ = false;
            if (data[i] == '\n') {
                ++i;
                continue;
            }
        }
        qsizetype j = i;
        while (j < size && data[j] != '\r' && data[j] != '\n' && data[j] != '\0')
            ++j;
        if (j > i) {
            Append(data + i, j - i);
            inLine_ = true;
        }
        if (j == size)
            break;
        if (data[j] == '\0') {
            done_ = true;
            break;
        }
        inLine_ = true;
        EndLine();
        skipLF_ = data[j] == '\r';
        i = j + 1;
    }
    return !done_;
}

QList<QByteArray> TCardLineSplitter::Finish()
{
    if (inLine_ && lines_.size() < maxLines_)
        EndLine();
    return lines_;
}

void TCardLineSplitter::Append(const char* data, qsizetype size)
{
    line_.append(data, size);
    if (keep_ > 0 && line_.size() > 3 * keep_)
        line_.remove(keep_, line_.size() - 2 * keep_);
}

void TCardLineSplitter::EndLine()
{
    if (keep_ > 0 && line_.size() > 2 * keep_)
        line_.remove(keep_, line_.size() - 2 * keep_);
    lines_.append(line_);
    line_.clear();
    inLine_ = false;
    if (lines_.size() >= maxLines_)
        done_ = true;
}

QList<QByteArray> SplitCardLines(const QByteArray& content)
{
    TCardLineSplitter splitter(INT_MAX, 0);
    splitter.Feed(content.constData(), content.size());
    return splitter.Finish();
}

namespace {

// Lines 1 to 8 of the card file, read while no writer has it open, with the
// identity of the file that was read. Only regular files are read, and a
// symbolic link only when it may be followed. The name is pinned first and
// judged through its handles; the file read is the one that passed, so a
// name changed meanwhile cannot make anything else be opened.
QList<QByteArray> ReadCardLines(const TFileName& fileName, TFileIdentity& identity,
                                const TBetweenCheckAndOpen& betweenCheckAndOpen)
{
    const TPinnedFile pinned(fileName);
    if (pinned.Error() != 0)
        RaiseOpenError(fileName, SystemErrorText(pinned.Error()));
    if (pinned.IsLink() && !LinkMayBeFollowed(pinned.Entry(), pinned.Target()))
        RaiseOpenError(fileName, SystemErrorText(EACCES));
    if (S_ISDIR(pinned.Target().st_mode))
        RaiseOpenError(fileName, SystemErrorText(EISDIR));
    if (!S_ISREG(pinned.Target().st_mode))
        RaiseOpenError(fileName, QStringLiteral("Not a regular file"));

    if (betweenCheckAndOpen)
        betweenCheckAndOpen();
    TLeasedFile file(pinned.OpenTarget(O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (file.Fd() < 0)
        RaiseOpenError(fileName, SystemErrorText(errno));

    // The kernel refuses a read lease while any process has the file open
    // for writing: its writer has not finished it yet. While the lease is
    // held, a writer that opens the file waits until it is given back.
    const bool leased = file.TakeReadLease();
    if (!leased && (errno == EAGAIN || errno == EBUSY))
        RaiseOpenError(fileName, SystemErrorText(errno));
    // Without a lease (not the file's owner, a file system without leases)
    // a file whose size or modification time changes during the read is
    // taken as still being written.

    struct stat atRead;
    if (::fstat(file.Fd(), &atRead) != 0)
        RaiseOpenError(fileName, SystemErrorText(errno));

    TCardLineSplitter splitter(kCardLines, kKeptLineEnd);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 got = 0;
    bool wholeFile = false;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (;;) {
        const ssize_t n = ::read(file.Fd(), buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseOpenError(fileName, SystemErrorText(errno));
        if (n == 0) {
            wholeFile = true;
            break;
        }
        got += n;
        if (!splitter.Feed(buffer.constData(), n))
            break;
        // A long line is read to its end: the window and the tray icon
        // stay responsive meanwhile.
        if (sinceEvents.elapsed() >= kEventsEvery) {
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
    }

    if (!leased) {
        struct stat afterRead;
        if (::fstat(file.Fd(), &afterRead) != 0)
            RaiseOpenError(fileName, SystemErrorText(errno));
        if (!SameContentState(atRead, afterRead) || (wholeFile && got != qint64(atRead.st_size)))
            RaiseOpenError(fileName, SystemErrorText(EAGAIN));
    }
    identity = IdentityOf(atRead);
    return splitter.Finish();
}

} // namespace

void TStrings::LoadFromFile(const TFileName& fileName, const std::function<void()>& betweenCheckAndOpen)
{
    TFileIdentity identity;
    QStringList lines;
    try {
        for (const QByteArray& line : ReadCardLines(fileName, identity, betweenCheckAndOpen))
            lines.append(DecodeAnsi(line));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(QStringLiteral("Unable to insert a line"));
    }

    RememberLoaded(fileName, identity);
    for (const QString& line : lines)
        Add(line);
}
