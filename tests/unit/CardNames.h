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
