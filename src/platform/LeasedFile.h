// Read leases on card files: the kernel refuses one while any process has
// the file open for writing, and a writer that opens the file while it is
// held waits until it is given back.
#pragma once

// A writer that opens a leased file makes the kernel send SIGIO, whose
// default action would end the process. Called before every lease; it sets
// SIGIO to be ignored once, unless a handler of its own is already installed.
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
