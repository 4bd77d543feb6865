// File names as the file system holds them: bytes, with the text that
// stands for them in sorting and messages.
#pragma once

#include <QByteArray>
#include <QString>

class TFileName {
public:
    TFileName() = default;
    // A name typed as text (a configured path, a name in a test): each part
    // of the path is written as UTF-8, unless no entry of that UTF-8 name
    // exists and the part's Windows-1252 bytes name one.
    TFileName(const QString& text);
    // A name read from the file system: its bytes are kept as they are and
    // its text is their decoding (UTF-8 where valid, else Windows-1252).
    static TFileName FromBytes(const QByteArray& bytes);
    // The text, with the bytes of source for the longest start that text
    // shares with source's text, and UTF-8 for the rest: a name formed from
    // another name keeps that name's bytes.
    static TFileName Derived(const QString& text, const TFileName& source);

    const QString& Text() const { return text_; }
    const QByteArray& Bytes() const { return bytes_; }
    const char* Path() const { return bytes_.constData(); }
    bool IsEmpty() const { return bytes_.isEmpty(); }
    operator const QString&() const { return text_; }

    bool operator==(const TFileName& other) const { return bytes_ == other.bytes_; }

private:
    TFileName(QString text, QByteArray bytes) : text_(std::move(text)), bytes_(std::move(bytes)) {}
    QString text_;
    QByteArray bytes_;
};
