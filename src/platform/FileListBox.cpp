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
#include <dirent.h>
#include <fcntl.h>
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

// Whether a directory entry is a card file by its kind: a regular file, or
// a symbolic link that may be followed to one. The entry's type from the
// directory saves a stat for a regular file; a link or an unknown type
// needs one (following the link, so a FIFO or device is never opened).
bool IsRegularCardEntry(int dirFd, const dirent* e)
{
    if (e->d_type == DT_REG)
        return true;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
        return false;
    struct stat entry;
    if (::fstatat(dirFd, e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISLNK(entry.st_mode))
        return S_ISREG(entry.st_mode);
    struct stat target;
    return ::fstatat(dirFd, e->d_name, &target, 0) == 0 && S_ISREG(target.st_mode)
        && LinkMayBeFollowed(entry, target);
}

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

TFileListBox::TFileListBox(TComponent* owner) : TListBox(owner)
{
    const TFileName current = CurrentDirectory();
    Directory = current.Text();
    directory_ = current.Bytes();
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
    const QString base = CurrentDirectory().Text();
    if (!path.startsWith(QLatin1Char('/')) && !base.isEmpty())
        path = base.endsWith(QLatin1Char('/')) ? base + folder : base + QLatin1Char('/') + folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);

    if (pointed_) {
        struct stat wanted, listed;
        if (::stat(TFileName(path).Path(), &wanted) == 0 && ::stat(directory_.constData(), &listed) == 0
            && wanted.st_dev == listed.st_dev && wanted.st_ino == listed.st_ino) {
            Update();
            return;
        }
    }

    const TFileName pathName(path);
    if (::chdir(pathName.Path()) != 0)
        RaiseFolderError(errno);
    const TFileName current = CurrentDirectory();
    Directory = current.IsEmpty() ? path : current.Text();
    directory_ = current.IsEmpty() ? pathName.Bytes() : current.Bytes();
    pointed_ = true;
    ListCurrentDirectory();
}

void TFileListBox::Update()
{
    if (!pointed_)
        return;
    if (::chdir(directory_.constData()) != 0)
        RaiseFolderError(errno);
    ListCurrentDirectory();
}

void TFileListBox::ListCurrentDirectory()
{
    Items.Clear();
    std::vector<TFileName> entries;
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
            if (e->d_name[0] == '.')
                continue; // hidden, and the folder's own entries
            TFileName name = TFileName::FromBytes(QByteArray(e->d_name));
            if (std::none_of(patterns.begin(), patterns.end(),
                             [&](const QString& p) { return MatchesMask(name.Text(), p); }))
                continue;
            if (!IsRegularCardEntry(::dirfd(dir), e))
                continue;
            entries.push_back(std::move(name));
        }

        const QCollator& collator = NameCollator();
        std::sort(entries.begin(), entries.end(), [&](const TFileName& a, const TFileName& b) {
            const int order = collator.compare(a.Text(), b.Text());
            return order != 0 ? order < 0 : a.Bytes() < b.Bytes();
        });
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(QStringLiteral("Unable to insert a line"));
    }
    for (const TFileName& entry : entries)
        Items.AddFileName(entry);
}
