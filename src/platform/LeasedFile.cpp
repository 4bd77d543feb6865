/*
 * Takes and gives back read leases on card files, setting the lease-break signal to be ignored
 * once before any lease is taken.
 */
#include "LeasedFile.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

void IgnoreLeaseBreakSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current;
        if (::sigaction(SIGIO, nullptr, &current) != 0)
            return;
        // Only the default action is replaced; a handler already installed, plain or SA_SIGINFO,
        // is left as it is.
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
    // The unlock and close must not overwrite the errno that a failed call reported before this
    // object went out of scope.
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
