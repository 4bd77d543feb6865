// Card file names as writers make them, each as the bytes the file system
// holds: the listing, the existence test, the load and the delete must all
// reach the file by exactly these bytes.
#pragma once

#include <QByteArray>
#include <vector>

struct CardName {
    const char* what;
    QByteArray bytes;
};

inline const std::vector<CardName>& CardNames()
{
    static const std::vector<CardName> names = {
        {"ASCII", "plain.car"},
        {"pure UTF-8", "Jos\xC3\xA9 S\xC3\xA3o.car"},
        {"pure Windows-1252", "caf\xE9.car"},
        // Curly quotes and an E acute in Windows-1252; the bytes C9 94
        // happen to form a valid UTF-8 character.
        {"Windows-1252 holding a UTF-8-looking pair", "a\x93JOS\xC9\x94.car"},
        {"mixed UTF-8 and Windows-1252", "S\xC3\xA3o Jo\xE3o.car"},
        // Reads as the same text as the Windows-1252 name above.
        {"UTF-8 spelling the same text as another name", "caf\xC3\xA9.car"},
    };
    return names;
}

#include <fcntl.h>
#include <unistd.h>

// Writes a file under a path given as bytes (QFile would read them as
// UTF-8 text first); false when it cannot.
inline bool WriteFileAt(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}
