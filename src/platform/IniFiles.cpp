#include "IniFiles.h"

#include "Forms.h"
#include "SysUtils.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The longest value handed back; longer ones are cut without a message.
constexpr qsizetype kMaxValueLength = 2047;

// The whole file, or false when it cannot be read. Only a regular file is
// read: a FIFO or a device in its place would block or never end.
bool readWholeFile(const TFileName& fileName, QByteArray& content)
{
    const int fd = ::open(fileName.Path(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        content.append(buffer, got);
    }
    ::close(fd);
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimBlanks(QByteArrayView v)
{
    qsizetype first = 0;
    qsizetype last = v.size();
    while (first < last && isBlank(v[first]))
        ++first;
    while (last > first && isBlank(v[last - 1]))
        --last;
    return v.sliced(first, last - first);
}

bool sameName(QByteArrayView raw, const QString& wanted)
{
    return DecodeAnsi(raw.toByteArray()).compare(wanted, Qt::CaseInsensitive) == 0;
}

// Equal bytes, ASCII letters compared without regard to case; other bytes
// (parts of UTF-8 sequences among them) must be the same.
bool equalIgnoringAsciiCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - ('a' - 'A'));
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - ('a' - 'A'));
        if (x != y)
            return false;
    }
    return true;
}

// The file's lines; CR LF, LF and a lone CR all end a line.
std::vector<QByteArrayView> splitLines(QByteArrayView text)
{
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.sliced(start, i - start));
            if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.push_back(text.sliced(start));
    return lines;
}

} // namespace

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    QByteArray content;
    if (!readWholeFile(FileName, content))
        return Default;

    QByteArrayView text(content);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);

    const QString& wantedSection = Section;
    const QString& wantedKey = Ident;

    // Only the first section of that name is searched, and in it the first
    // line of that key.
    bool inSection = false;
    bool sectionSeen = false;
    for (const QByteArrayView rawLine : splitLines(text)) {
        const QByteArrayView line = trimBlanks(rawLine);
        if (line.isEmpty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (sectionSeen)
                break; // the first section of that name has ended
            QByteArrayView name = line.sliced(1);
            const qsizetype close = name.indexOf(']');
            if (close >= 0)
                name = name.first(close);
            inSection = sameName(trimBlanks(name), wantedSection);
            sectionSeen = inSection;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        if (!sameName(trimBlanks(line.first(eq)), wantedKey))
            continue;

        QByteArrayView value = trimBlanks(line.sliced(eq + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'')
            && value[value.size() - 1] == value[0])
            value = value.sliced(1, value.size() - 2);
        if (value.isEmpty())
            return Default;
        QString result = DecodeAnsi(value.toByteArray());
        if (result.size() > kMaxValueLength) {
            qsizetype keep = kMaxValueLength;
            // Never leave half of a character that needs two UTF-16 units.
            if (result.at(keep - 1).isHighSurrogate())
                --keep;
            result.truncate(keep);
        }
        return result;
    }
    return Default;
}

TFileName IniFileNameFor(const QString& formedText)
{
    const TFileName formedName = TFileName::Derived(formedText, ParamStr0());
    struct stat st {};
    if (::stat(formedName.Path(), &st) == 0 && S_ISREG(st.st_mode))
        return formedName;

    const QByteArray& formed = formedName.Bytes();
    const QByteArray folderBytes = formed.left(formed.lastIndexOf('/') + 1);
    const QByteArray base = formed.mid(folderBytes.size());
    if (base.isEmpty())
        return formedName;

    DIR* dir = ::opendir(folderBytes.isEmpty() ? "." : folderBytes.constData());
    if (!dir)
        return formedName;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (equalIgnoringAsciiCase(name, base))
            candidates.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(candidates.begin(), candidates.end());

    for (const std::string& name : candidates) {
        const QByteArray full = folderBytes + QByteArray::fromStdString(name);
        if (::stat(full.constData(), &st) == 0 && S_ISREG(st.st_mode))
            return TFileName::FromBytes(full);
    }
    return formedName;
}
