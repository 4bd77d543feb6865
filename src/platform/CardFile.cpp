#include "CardFile.h"

#include "Exceptions.h"
#include "FileUtils.h"
#include "Strings.h"
#include "SysUtils.h"
#include "SystemErrors.h"

#include <QHash>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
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

std::mutex loadedMutex;
QHash<QString, TFileIdentity>& LoadedFiles()
{
    static QHash<QString, TFileIdentity> files;
    return files;
}

void RememberLoaded(const QString& name, const TFileIdentity& id)
{
    const std::lock_guard lock(loadedMutex);
    LoadedFiles().insert(FullFileName(name), id);
}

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

std::optional<TFileIdentity> CurrentIdentity(const QString& name)
{
    struct stat st;
    if (name.isEmpty() || ::stat(EncodeFileName(name).constData(), &st) != 0)
        return std::nullopt;
    return IdentityOf(st);
}

std::optional<TFileIdentity> LoadedIdentity(const QString& name)
{
    const QString key = FullFileName(name);
    const std::lock_guard lock(loadedMutex);
    const auto it = LoadedFiles().constFind(key);
    if (it == LoadedFiles().constEnd())
        return std::nullopt;
    return *it;
}

void ForgetLoadedIdentity(const QString& name)
{
    const QString key = FullFileName(name);
    const std::lock_guard lock(loadedMutex);
    LoadedFiles().remove(key);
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

QList<QByteArray> SplitCardLines(const QByteArray& content)
{
    const qsizetype nul = content.indexOf('\0');
    const qsizetype end = nul < 0 ? content.size() : nul;
    QList<QByteArray> lines;
    qsizetype i = 0;
    while (i < end) {
        qsizetype j = i;
        while (j < end && content[j] != '\r' && content[j] != '\n')
            ++j;
        lines.append(content.mid(i, j - i));
        i = j;
        if (i < end && content[i] == '\r')
            ++i;
        if (i < end && content[i] == '\n')
            ++i;
    }
    return lines;
}

void IgnoreLeaseBreakSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current;
        if (::sigaction(SIGIO, nullptr, &current) != 0)
            return;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

TLeasedFile::~TLeasedFile()
{
    if (fd_ < 0)
        return;
    const int saved = errno;
    if (leased_)
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    errno = saved;
}

bool TLeasedFile::TakeReadLease()
{
    IgnoreLeaseBreakSignal();
    if (::fcntl(fd_, F_SETLEASE, F_RDLCK) != 0)
        return false;
    leased_ = true;
    return true;
}

namespace {

// The whole content of the card file, read in one piece while no writer has
// it open, with the identity of the file that was read.
QByteArray ReadWholeCard(const QString& fileName, TFileIdentity& identity)
{
    TLeasedFile file(::open(EncodeFileName(fileName).constData(),
                            O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() < 0)
        RaiseOpenError(fileName, SystemErrorText(errno));

    struct stat opened;
    if (::fstat(file.Fd(), &opened) != 0)
        RaiseOpenError(fileName, SystemErrorText(errno));
    if (S_ISDIR(opened.st_mode))
        RaiseOpenError(fileName, SystemErrorText(EISDIR));
    if (!S_ISREG(opened.st_mode))
        RaiseOpenError(fileName, QStringLiteral("Not a regular file"));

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

    QByteArray content(qsizetype(atRead.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(file.Fd(), content.data() + got, size_t(content.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseOpenError(fileName, SystemErrorText(errno));
        if (n == 0)
            break;
        got += n;
    }
    content.truncate(got);

    if (!leased) {
        struct stat afterRead;
        if (::fstat(file.Fd(), &afterRead) != 0)
            RaiseOpenError(fileName, SystemErrorText(errno));
        if (!SameContentState(atRead, afterRead) || got != qsizetype(atRead.st_size))
            RaiseOpenError(fileName, SystemErrorText(EAGAIN));
    }
    identity = IdentityOf(atRead);
    return content;
}

} // namespace

void TStrings::LoadFromFile(const QString& fileName)
{
    TFileIdentity identity;
    QStringList lines;
    try {
        const QByteArray content = ReadWholeCard(fileName, identity);
        for (const QByteArray& line : SplitCardLines(content))
            lines.append(DecodeAnsi(line));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(QStringLiteral("Unable to insert a line"));
    }

    RememberLoaded(fileName, identity);
    for (const QString& line : lines)
        Add(line);
}
