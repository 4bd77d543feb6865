#include "FileName.h"

#include "SysUtils.h"

#include <QStringList>
#include <sys/stat.h>

namespace {

bool IsAscii(const QString& text)
{
    for (QChar ch : text)
        if (ch.unicode() >= 0x80)
            return false;
    return true;
}

bool EntryExists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// A path given as text: a part written in Windows-1252 (a configured folder
// created by a Windows-minded tool) is found by its decoded text.
QByteArray EncodeTypedName(const QString& name)
{
    QByteArray result;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result.append('/');
        const QString& part = parts.at(i);
        const QByteArray utf8 = part.toUtf8();
        if (IsAscii(part) || EntryExists(result + utf8)) {
            result.append(utf8);
            continue;
        }
        const QByteArray cp1252 = EncodeWindows1252(part);
        if (!cp1252.isEmpty() && EntryExists(result + cp1252))
            result.append(cp1252);
        else
            result.append(utf8);
    }
    return result;
}

} // namespace

TFileName::TFileName(const QString& text) : text_(text), bytes_(EncodeTypedName(text))
{
}

TFileName TFileName::FromBytes(const QByteArray& bytes)
{
    return TFileName(DecodeAnsi(bytes), bytes);
}

TFileName TFileName::Derived(const QString& text, const TFileName& source)
{
    // Source's bytes are taken one decoded character at a time while the
    // text reads the same.
    const QByteArray& bytes = source.bytes_;
    qsizetype byteEnd = 0, textEnd = 0;
    while (const qsizetype len = AnsiCharLength(bytes, byteEnd)) {
        const QString piece = DecodeAnsi(bytes.mid(byteEnd, len));
        if (QStringView(text).mid(textEnd, piece.size()) != piece)
            break;
        textEnd += piece.size();
        byteEnd += len;
    }
    return TFileName(text, bytes.left(byteEnd) + text.mid(textEnd).toUtf8());
}
