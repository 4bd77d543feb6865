#include "FileCtrl.h"

#include "Exceptions.h"
#include "FileUtils.h"
#include "SysUtils.h"

#include <QByteArray>
#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void RaiseFolderError(int error)
{
    QString message;
    switch (error) {
    case ENOENT: message = QStringLiteral("File not found"); break;
    case ENOTDIR: message = QStringLiteral("Invalid filename"); break;
    case EMFILE: message = QStringLiteral("Too many open files"); break;
    case EACCES: message = QStringLiteral("File access denied"); break;
    default: message = QStringLiteral("I/O error %1").arg(error); break;
    }
    throw EInOutError(message, error);
}

// The current directory as the system reports it; empty when it cannot.
QString CurrentDirectory()
{
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? DecodeAnsi(QByteArray(cwd.get())) : QString();
}

// The locale whose collation orders the names: the process's LC_COLLATE,
// or, while the process is still in the "C" locale, the one the
// environment names.
QString CollationLocaleName()
{
    const char* current = std::setlocale(LC_COLLATE, nullptr);
    QString name = current ? QString::fromLocal8Bit(current) : QString();
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) {
        for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
            const QByteArray value = qgetenv(variable);
            if (!value.isEmpty()) {
                name = QString::fromLocal8Bit(value);
                break;
            }
        }
    }
    return name;
}

// Case-insensitive, character by character (no numeric mode, so 10.car
// stands before 9.car). Kept while the locale stays the same.
const QCollator& NameCollator()
{
    static QString localeName;
    static std::unique_ptr<QCollator> collator;
    const QString wanted = CollationLocaleName();
    if (!collator || wanted != localeName) {
        auto made = std::make_unique<QCollator>(QLocale(wanted));
        made->setCaseSensitivity(Qt::CaseInsensitive);
        made->setNumericMode(false);
        made->setIgnorePunctuation(false);
        collator = std::move(made);
        localeName = wanted;
    }
    return *collator;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Entry {
    QString name;
    QByteArray bytes;
};

} // namespace

bool MatchesMask(const QString& name, const QString& pattern)
{
    const QString n = name.toCaseFolded();
    const QString p = pattern.toCaseFolded();
    // Greedy match with one back-track point: the last '*' seen.
    qsizetype i = 0, j = 0, star = -1, resume = 0;
    while (i < n.size()) {
        if (j < p.size() && (p[j] == QLatin1Char('?') || (p[j] != QLatin1Char('*') && p[j] == n[i]))) {
            ++i;
            ++j;
        } else if (j < p.size() && p[j] == QLatin1Char('*')) {
            star = j++;
            resume = i;
        } else if (star >= 0) {
            j = star + 1;
            i = ++resume;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j] == QLatin1Char('*'))
        ++j;
    return j == p.size();
}

TFileListBox::TFileListBox(TComponent* owner) : TListBox(owner), Directory(CurrentDirectory())
{
}

void TFileListBox::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("Mask"))
        Mask = value.AsString(name);
    else
        TListBox::SetProperty(name, value);
}

void TFileListBox::ApplyFilePath(const QString& folder)
{
    QString path = folder;
    const QString base = CurrentDirectory();
    if (!path.startsWith(QLatin1Char('/')) && !base.isEmpty())
        path = base.endsWith(QLatin1Char('/')) ? base + folder : base + QLatin1Char('/') + folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);

    if (pointed_) {
        struct stat wanted, listed;
        if (::stat(EncodeFileName(path).constData(), &wanted) == 0
            && ::stat(EncodeFileName(Directory).constData(), &listed) == 0
            && wanted.st_dev == listed.st_dev && wanted.st_ino == listed.st_ino) {
            Update();
            return;
        }
    }

    if (::chdir(EncodeFileName(path).constData()) != 0)
        RaiseFolderError(errno);
    const QString current = CurrentDirectory();
    Directory = current.isEmpty() ? path : current;
    pointed_ = true;
    ListCurrentDirectory();
}

void TFileListBox::Update()
{
    if (!pointed_)
        return;
    if (::chdir(EncodeFileName(Directory).constData()) != 0)
        RaiseFolderError(errno);
    ListCurrentDirectory();
}

void TFileListBox::ListCurrentDirectory()
{
    Items.Clear();
    std::vector<Entry> entries;
    try {
        const QStringList patterns = Mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        DIR* dir = ::opendir(".");
        if (!dir)
            return; // a search the system refuses lists nothing
        const std::unique_ptr<DIR, DirCloser> closer(dir);
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (!e) {
                // A search broken off part-way would leave out names that
                // may sort first: list nothing rather than a wrong first.
                if (errno != 0)
                    return;
                break;
            }
            const QByteArray bytes(e->d_name);
            if (bytes.startsWith('.'))
                continue; // hidden, and the folder's own entries
            const QString text = DecodeAnsi(bytes);
            if (std::none_of(patterns.begin(), patterns.end(),
                             [&](const QString& p) { return MatchesMask(text, p); }))
                continue;
            // Following a symbolic link; only regular files are card files,
            // so a FIFO or device is never opened.
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            entries.push_back({text, bytes});
        }

        const QCollator& collator = NameCollator();
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            const int order = collator.compare(a.name, b.name);
            return order != 0 ? order < 0 : a.bytes < b.bytes;
        });
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(QStringLiteral("Unable to insert a line"));
    }
    for (const Entry& entry : entries)
        Items.Add(entry.name);
}
