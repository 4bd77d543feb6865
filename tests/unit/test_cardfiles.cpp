// Card files on real files in a temporary folder: splitting into lines,
// loading under a read lease, existence tests and deleting only the file
// that was read.
#include "CardFile.h"
#include "CardIdentity.h"
#include "CardNames.h"
#include "PeakMemory.h"
#include "LeasedFile.h"
#include "Exceptions.h"
#include "FileUtils.h"
#include "Strings.h"
#include "SysUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <iostream>
#include <variant>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void WriteBytes(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData() << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

QByteArray ReadBytes(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

QString Cwd()
{
    char buffer[4096];
    return QString::fromUtf8(::getcwd(buffer, sizeof buffer));
}

// A fresh folder that is the current directory for the test; the
// process's current directory is given back afterwards.
class CardFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(saved_, 0);
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(::chdir(QFile::encodeName(dir_.path()).constData()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(::fchdir(saved_), 0);
        ::close(saved_);
    }

    QTemporaryDir dir_;
    int saved_ = -1;
};

class CardLines : public CardFolder {};
class CardFileLoad : public CardFolder {};
class CardFileDelete : public CardFolder {};
class FileTests : public CardFolder {};

std::vector<QByteArray> Lines(std::initializer_list<const char*> texts)
{
    std::vector<QByteArray> lines;
    for (const char* t : texts)
        lines.emplace_back(t);
    return lines;
}

struct SplitCase {
    QByteArray content;
    std::vector<QByteArray> lines;
};

const SplitCase kSplitCases[] = {
    {QByteArray("A\r\nB"), Lines({"A", "B"})},
    {QByteArray("A\nB"), Lines({"A", "B"})},
    {QByteArray("A\rB"), Lines({"A", "B"})},
    {QByteArray("A\n\rB"), Lines({"A", "", "B"})},
    {QByteArray("A\r\r\nB"), Lines({"A", "", "B"})},
    {QByteArray("A\n\nB"), Lines({"A", "", "B"})},
    {QByteArray("A\r\n"), Lines({"A"})},
    {QByteArray("A\r\n\r\n"), Lines({"A", ""})},
    {QByteArray("\r\n"), Lines({""})},
    {QByteArray(), Lines({})},
    {QByteArray("A\0B\r\nC", 6), Lines({"A"})},
    {QByteArray(" A \tB\r\n"), Lines({" A \tB"})},
    {QByteArray("\xEF\xBB\xBF" "A\r\nB"), Lines({"\xEF\xBB\xBF" "A", "B"})},
    {QByteArray("\xFF\xFE" "A\0B\0", 6), Lines({"\xFF\xFE" "A"})},
};

} // namespace

// Every row of the card file format, both as bytes split into lines and as a
// real file loaded into a list (decoded line by line).
TEST_F(CardLines, SplitExactlyAsTheFormatSays)
{
    int row = 0;
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(::testing::Message() << "row " << row << ": " << c.content.toHex(' ').constData());
        const QList<QByteArray> split = SplitCardLines(c.content);
        EXPECT_EQ(std::vector<QByteArray>(split.begin(), split.end()), c.lines);

        const QByteArray name = "row" + QByteArray::number(row++) + ".car";
        WriteBytes(name, c.content);
        TStrings list;
        list.LoadFromFile(QString::fromLatin1(name));
        QStringList expected;
        for (const QByteArray& line : c.lines)
            expected.append(DecodeAnsi(line));
        EXPECT_EQ(list.ToStringList(), expected);
    }
}

TEST_F(CardLines, ListIndexAndInsertErrors)
{
    TStrings list;
    list.Add(QStringLiteral("kept"));
    EXPECT_THROW(list.Insert(2, QStringLiteral("x")), EStringListError);
    list.Insert(0, QStringLiteral("first"));
    EXPECT_EQ(list[0], QStringLiteral("first"));
    EXPECT_EQ(list[1], QStringLiteral("kept"));
    for (int bad : {2, -1}) {
        try {
            (void)list[bad];
            ADD_FAILURE() << "no error for index " << bad;
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (%1)").arg(bad));
        }
    }
}

// The lines are appended to what the list already holds, and the bytes of a
// Windows-1252 card are read as that code page.
TEST_F(CardFileLoad, AppendsDecodedLines)
{
    WriteBytes("c.car", QByteArray("Jo\xE3o\r\nS\xC3\xA3o Paulo\r\n"));
    TStrings list;
    list.Add(QStringLiteral("before"));
    list.LoadFromFile(QStringLiteral("c.car"));
    EXPECT_EQ(list.ToStringList(),
              QStringList({QStringLiteral("before"), QStringLiteral("João"), QStringLiteral("São Paulo")}));
}

TEST_F(CardFileLoad, FailsWithThePathAndTheSystemText)
{
    ASSERT_EQ(::mkfifo("f.car", 0644), 0);
    ASSERT_EQ(::mkdir("d.car", 0755), 0);
    struct Case {
        const char* name;
        QString reason;
    } cases[] = {
        {"missing.car", QStringLiteral("No such file or directory")},
        // A FIFO is never waited on: the open does not block and it is refused.
        {"f.car", QStringLiteral("Not a regular file")},
        {"d.car", QStringLiteral("Is a directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStrings list;
        try {
            list.LoadFromFile(QString::fromLatin1(c.name));
            ADD_FAILURE() << "loaded";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file \"%1/%2\". %3")
                                       .arg(Cwd(), QString::fromLatin1(c.name), c.reason));
        }
        EXPECT_EQ(list.Count(), 0);
        EXPECT_FALSE(LoadedIdentity(QString::fromLatin1(c.name)));
    }
}

// A card whose writer still has it open for writing is not read (the
// writer may not have finished it); once the writer closes it, it loads.
TEST_F(CardFileLoad, RefusedWhileAWriterHoldsItOpen)
{
    WriteBytes("w.car", "1\r\n2\r\n");
    const int writer = ::open("w.car", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    TStrings list;
    try {
        list.LoadFromFile(QStringLiteral("w.car"));
        ADD_FAILURE() << "loaded while open for writing";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file \"%1/w.car\". Resource temporarily unavailable").arg(Cwd()));
    }
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(LoadedIdentity(QStringLiteral("w.car")));

    ASSERT_EQ(::write(writer, "3\r\n", 3), 3);
    ::close(writer);
    list.LoadFromFile(QStringLiteral("w.car"));
    EXPECT_EQ(list.ToStringList(), QStringList({"1", "2", "3"}));
}

// While the lease is held, another process that opens the file for writing
// makes the kernel signal the lease holder; that must not end this process,
// and the writer waits until the lease is given back.
TEST_F(CardFileLoad, LeaseBreakDoesNotKillTheReader)
{
    WriteBytes("l.car", "old\n");
    pid_t child;
    {
        TLeasedFile file(::open("l.car", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(file.Fd(), 0);
        ASSERT_TRUE(file.TakeReadLease()) << std::strerror(errno);

        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open("l.car", O_WRONLY | O_TRUNC);
            const bool ok = fd >= 0 && ::write(fd, "new\n", 4) == 4;
            ::_exit(ok ? 0 : 1);
        }
        // The kernel marks the lease as breaking once the writer is
        // waiting in its open, after it has sent the signal.
        QElapsedTimer waited;
        waited.start();
        while (::fcntl(file.Fd(), F_GETLEASE) != F_UNLCK && waited.elapsed() < 10000)
            ::usleep(1000);
        EXPECT_EQ(::fcntl(file.Fd(), F_GETLEASE), F_UNLCK) << "the writer's open did not break the lease within 10 s";
        EXPECT_EQ(ReadBytes("l.car"), QByteArray("old\n")) << "the writer did not wait";
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    TStrings list;
    list.LoadFromFile(QStringLiteral("l.car"));
    EXPECT_EQ(list.ToStringList(), QStringList({"new"}));
}

// A card written by another user: the kernel gives a lease only to the
// file's owner, so the load and the removal go on without one.
TEST_F(CardFileLoad, AnotherUsersCardLoadsAndIsRemovedWithoutALease)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chmod(".", 0777), 0);
    WriteBytes("o.car", "owned by root\r\n");
    const QString name = dir_.path() + QStringLiteral("/o.car");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        try {
            TStrings list;
            list.LoadFromFile(name);
            if (list.ToStringList() != QStringList({"owned by root"}))
                code = 11;
            else if (!DeleteFile(name))
                code = 12;
        } catch (...) {
            code = 13;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(::access("o.car", F_OK), 0);
}

TEST_F(FileTests, ExistenceOfFilesAndFolders)
{
    WriteBytes("a.car", "x");
    ASSERT_EQ(::mkdir("d.car", 0755), 0);
    ASSERT_EQ(::mkdir("d.car/sub", 0755), 0);
    ASSERT_EQ(::mkfifo("f.car", 0644), 0);
    ASSERT_EQ(::symlink("a.car", "l.car"), 0);
    ASSERT_EQ(::symlink("gone.car", "dangling.car"), 0);
    ASSERT_EQ(::symlink("d.car", "ld"), 0);
    WriteBytes("caf\xE9.car", "1252 name"); // a name in Windows-1252 bytes
    // An old file counts like any other (no date range).
    WriteBytes("old.car", "x");
    const struct timespec times[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "old.car", times, 0), 0);

    struct Case {
        QString name;
        bool file, folder;
    } cases[] = {
        {QStringLiteral("a.car"), true, false},
        {QStringLiteral("old.car"), true, false},
        {QStringLiteral("l.car"), true, false},
        {QStringLiteral("café.car"), true, false},
        {QStringLiteral("d.car"), false, true},
        {QStringLiteral("d.car/sub"), false, true},
        {QStringLiteral("ld"), false, true},
        {QStringLiteral("f.car"), false, false},
        {QStringLiteral("dangling.car"), false, false},
        {QStringLiteral("missing.car"), false, false},
        {QString(), false, false},
        {dir_.path() + QStringLiteral("/a.car"), true, false},
        {dir_.path(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(FileExists(c.name), c.file);
        EXPECT_EQ(DirectoryExists(c.name), c.folder);
    }

    TStrings list;
    list.LoadFromFile(QStringLiteral("café.car"));
    EXPECT_EQ(list.ToStringList(), QStringList({"1252 name"}));
    // The folder's clean-up would follow this link and cannot name the
    // Windows-1252 file.
    ::unlink("ld");
    ::unlink("caf\xE9.car");
}

namespace {

enum class Change { None, ReplacedByRename, Appended, Removed, HeldOpenForWriting, NeverLoaded };

struct DeleteCase {
    const char* what;
    Change change;
    bool deleted;
    int error;
};

const DeleteCase kDeleteCases[] = {
    {"unchanged since the load", Change::None, true, 0},
    {"replaced by a new file (rename over it)", Change::ReplacedByRename, false, EBUSY},
    {"written anew in place", Change::Appended, false, EBUSY},
    {"gone", Change::Removed, false, ENOENT},
    {"open for writing", Change::HeldOpenForWriting, false, EBUSY},
    {"never loaded", Change::NeverLoaded, false, EBUSY},
};

} // namespace

// Only the file that was read (and so printed) is ever removed; anything
// written under its name since then stays for a later print.
TEST_F(CardFileDelete, RemovesOnlyTheFileThatWasLoaded)
{
    for (const DeleteCase& c : kDeleteCases) {
        SCOPED_TRACE(c.what);
        WriteBytes("card.car", "printed\n");
        if (c.change != Change::NeverLoaded) {
            TStrings list;
            list.LoadFromFile(QStringLiteral("card.car"));
            ASSERT_TRUE(LoadedIdentity(QStringLiteral("card.car")));
            EXPECT_EQ(LoadedIdentity(QStringLiteral("card.car")), CurrentIdentity(QStringLiteral("card.car")));
        }
        int writer = -1;
        switch (c.change) {
        case Change::ReplacedByRename:
            WriteBytes("new.tmp", "printed\n");
            ASSERT_EQ(::rename("new.tmp", "card.car"), 0);
            break;
        case Change::Appended: {
            const int fd = ::open("card.car", O_WRONLY | O_APPEND);
            ASSERT_EQ(::write(fd, "more\n", 5), 5);
            ::close(fd);
            break;
        }
        case Change::Removed:
            ASSERT_EQ(::unlink("card.car"), 0);
            break;
        case Change::HeldOpenForWriting:
            writer = ::open("card.car", O_WRONLY | O_APPEND);
            ASSERT_GE(writer, 0);
            break;
        default:
            break;
        }

        errno = 0;
        const bool deleted = DeleteFile(QStringLiteral("card.car"));
        const int error = errno;
        EXPECT_EQ(deleted, c.deleted);
        if (!c.deleted) {
            EXPECT_EQ(error, c.error) << std::strerror(error);
        }
        EXPECT_EQ(::access("card.car", F_OK) == 0, !c.deleted && c.change != Change::Removed);
        if (writer >= 0)
            ::close(writer);
        if (c.deleted) {
            EXPECT_FALSE(LoadedIdentity(QStringLiteral("card.car")));
        }
        ::unlink("card.car");
        ForgetLoadedIdentity(QStringLiteral("card.car"));
    }
}

// The identity is kept per folder: the same bare name loaded in another
// folder is another file.
TEST_F(CardFileDelete, TellsFoldersApart)
{
    ASSERT_EQ(::mkdir("one", 0755), 0);
    ASSERT_EQ(::mkdir("two", 0755), 0);
    WriteBytes("one/x.car", "a\n");
    WriteBytes("two/x.car", "a\n");
    ASSERT_EQ(::chdir("one"), 0);
    TStrings list;
    list.LoadFromFile(QStringLiteral("x.car"));
    ASSERT_EQ(::chdir("../two"), 0);
    EXPECT_FALSE(DeleteFile(QStringLiteral("x.car")));
    EXPECT_EQ(::access("x.car", F_OK), 0);
    ASSERT_EQ(::chdir("../one"), 0);
    EXPECT_TRUE(DeleteFile(QStringLiteral("x.car")));
}

// Each name reaches its own file by its bytes: existence, load and delete,
// also for names whose text another name shares or that no text could
// spell back.
TEST_F(FileTests, NamesAreUsedByTheirBytes)
{
    for (const CardName& c : CardNames())
        WriteBytes(c.bytes, c.bytes + "\r\n");
    for (const CardName& c : CardNames()) {
        SCOPED_TRACE(c.what);
        const TFileName name = TFileName::FromBytes(c.bytes);
        EXPECT_TRUE(FileExists(name));
        TStrings list;
        list.LoadFromFile(name);
        EXPECT_EQ(list.ToStringList(), QStringList({DecodeAnsi(c.bytes)}));
        EXPECT_TRUE(DeleteFile(name)) << std::strerror(errno);
        EXPECT_NE(::access(c.bytes.constData(), F_OK), 0);
    }
}

namespace {

// Writes a card of these parts, a long run of 'x' standing for each
// size given as a number.
void WriteLongCard(const QByteArray& path, const std::vector<std::variant<QByteArray, qint64>>& parts)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray run(1 << 20, 'x');
    for (const auto& part : parts) {
        if (const auto* bytes = std::get_if<QByteArray>(&part)) {
            ASSERT_EQ(::write(fd, bytes->constData(), size_t(bytes->size())), bytes->size());
            continue;
        }
        for (qint64 left = std::get<qint64>(part); left > 0;) {
            const qint64 n = std::min<qint64>(left, run.size());
            ASSERT_EQ(::write(fd, run.constData(), size_t(n)), n);
            left -= n;
        }
    }
    ::close(fd);
}

} // namespace

// Only lines 1 to 8 reach the card: a card of any size is read in bounded
// memory, and a very long line keeps its start and its end (what a left- or
// right-aligned field can show).
TEST_F(CardFileLoad, HugeCardsInBoundedMemory)
{
    constexpr qint64 MB = 1 << 20;
    const QByteArray eight = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n";
    const QByteArray seven = "2\n3\n4\n5\n6\n7\n";
    struct Case {
        const char* what;
        std::vector<std::variant<QByteArray, qint64>> parts;
        QStringList first;      // the lines that are whole
        int longLine;           // index of the long line, -1 for none
    } cases[] = {
        {"eight lines, then 300 MB", {eight, QByteArray("9\r\n"), 300 * MB}, {"1", "2", "3", "4", "5", "6", "7", "8"}, -1},
        {"a line 1 of 300 MB", {QByteArray("Start"), 300 * MB, QByteArray("End\r\n"), seven, QByteArray("8")}, {}, 0},
        {"a line 8 of 300 MB, no break after it", {QByteArray("1\r2\r3\r4\r5\r6\r7\rStart"), 300 * MB, QByteArray("End")}, {}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteLongCard("huge.car", c.parts);
        ASSERT_TRUE(ResetPeakMemory());
        const qint64 before = PeakMemory();
        TStrings list;
        list.LoadFromFile(QStringLiteral("huge.car"));
        const qint64 peak = PeakMemory();
        EXPECT_LT(peak - before, 100 * MB) << "peak " << peak / MB << " MB, before " << before / MB << " MB";
        ASSERT_EQ(list.Count(), 8);
        if (c.longLine < 0) {
            EXPECT_EQ(list.ToStringList(), c.first);
        } else {
            const QString& line = list[c.longLine];
            EXPECT_TRUE(line.startsWith(QStringLiteral("Startxxx")));
            EXPECT_TRUE(line.endsWith(QStringLiteral("xxxEnd")));
            EXPECT_LE(line.size(), 64 * 1024);
        }
        ::unlink("huge.car");
    }
}

// Lines split across the pieces in which a file is read come out as if read
// in one piece, a CR ending one piece and its LF beginning the next included.
TEST_F(CardLines, SplitTheSameInAnyPieces)
{
    for (const SplitCase& c : kSplitCases) {
        for (qsizetype cut = 0; cut <= c.content.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << c.content.toHex(' ').constData() << " cut at " << cut);
            TCardLineSplitter splitter(INT_MAX, 0);
            if (splitter.Feed(c.content.constData(), cut))
                splitter.Feed(c.content.constData() + cut, c.content.size() - cut);
            const QList<QByteArray> split = splitter.Finish();
            EXPECT_EQ(std::vector<QByteArray>(split.begin(), split.end()), c.lines);
        }
    }
}

// A symbolic link that someone else made to a file they do not own is never
// read nor removed; deleting a card that is an allowed link removes the link
// and leaves the file it points to.
TEST_F(CardFileDelete, LinksAreFollowedOnlyWhenAllowedAndNeverDeletedThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make links of another user";
    ASSERT_EQ(::chmod(".", 01777), 0);
    WriteBytes("secret.dat", "1\n2\n3\n4\n5\n6\n7\n8\n");
    ASSERT_EQ(::chmod("secret.dat", 0600), 0);
    ASSERT_EQ(::symlink("secret.dat", "theirs.car"), 0);
    ASSERT_EQ(::lchown("theirs.car", 65534, 65534), 0);
    ASSERT_EQ(::symlink("secret.dat", "mine.car"), 0);

    TStrings list;
    EXPECT_THROW(list.LoadFromFile(QStringLiteral("theirs.car")), EFOpenError);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(DeleteFile(QStringLiteral("theirs.car")));
    struct stat st;
    EXPECT_EQ(::lstat("theirs.car", &st), 0);

    EXPECT_TRUE(FileExists(QStringLiteral("mine.car")));
    list.LoadFromFile(QStringLiteral("mine.car"));
    EXPECT_EQ(list.Count(), 8);
    EXPECT_TRUE(DeleteFile(QStringLiteral("mine.car")));
    EXPECT_NE(::lstat("mine.car", &st), 0);
    EXPECT_EQ(ReadBytes("secret.dat"), QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n"));
}

// Printed cards kept because their deletion was refused are remembered only
// while their files exist: the records of files that went are dropped.
TEST_F(CardFileDelete, KeptRecordsAreBoundedByTheFilesThatExist)
{
    const auto keep = [](const QByteArray& name) {
        WriteBytes(name, "printed\n");
        TStrings list;
        list.LoadFromFile(QString::fromLatin1(name));
        // A refusal that can pass: kept without an error.
        KeepPrintedCard(QString::fromLatin1(name), EBUSY);
    };
    const int before = KeptCardCount();
    for (int i = 0; i < 1000; ++i)
        keep("gone" + QByteArray::number(i) + ".car");
    EXPECT_EQ(KeptCardCount(), before + 1000);
    EXPECT_TRUE(SkipPrintedCard(QStringLiteral("gone0.car")));
    for (int i = 0; i < 1000; ++i)
        ::unlink(("gone" + QByteArray::number(i) + ".car").constData());

    for (int i = 0; i < 100; ++i)
        keep("kept" + QByteArray::number(i) + ".car");
    EXPECT_LE(KeptCardCount(), 2 * 100 + before);
    // A kept card stays passed over; one written anew is a new card.
    EXPECT_TRUE(SkipPrintedCard(QStringLiteral("kept1.car")));
    WriteBytes("kept1.car", "a new card\n");
    EXPECT_FALSE(SkipPrintedCard(QStringLiteral("kept1.car")));
    for (int i = 0; i < 100; ++i)
        ::unlink(("kept" + QByteArray::number(i) + ".car").constData());
}

namespace {

// Tells which of some files were opened (inotify's IN_OPEN on each); a
// handle that only pins a file (O_PATH) opens nothing and does not count.
class OpenWatch {
public:
    OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Watch(const QByteArray& path)
    {
        const int wd = ::inotify_add_watch(fd_, path.constData(), IN_OPEN);
        if (wd < 0)
            return false;
        names_[wd] = path;
        return true;
    }
    // The watched files opened since they were watched, one entry per open.
    QList<QByteArray> Opened()
    {
        QList<QByteArray> opened;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->mask & IN_OPEN)
                    opened.append(names_.value(event->wd));
                p += sizeof(inotify_event) + event->len;
            }
        }
        return opened;
    }

private:
    int fd_;
    QHash<int, QByteArray> names_;
};

// Bounds a call that could block for ever (the open of a FIFO waits for a
// writer): SIGALRM after the bound interrupts the blocked call (EINTR), and
// Fired() tells that it came.
class BlockBound {
public:
    explicit BlockBound(unsigned seconds)
    {
        fired_ = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { fired_ = 1; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no restart: the blocked call gives up
        ::sigaction(SIGALRM, &action, &saved_);
        ::alarm(seconds);
    }
    ~BlockBound()
    {
        ::alarm(0);
        ::sigaction(SIGALRM, &saved_, nullptr);
    }
    bool Fired() const { return fired_ != 0; }

private:
    static inline volatile sig_atomic_t fired_ = 0;
    struct sigaction saved_ {};
};

constexpr uid_t kNobody = 65534;

// Makes "name" a symbolic link to target owned by nobody, replacing any
// entry of that name at once (as a user swapping links in a shared
// folder does).
void LinkAsNobody(const char* target, const char* name)
{
    ::unlink("swap.tmp");
    ASSERT_EQ(::symlink(target, "swap.tmp"), 0) << std::strerror(errno);
    ASSERT_EQ(::lchown("swap.tmp", kNobody, kNobody), 0) << std::strerror(errno);
    ASSERT_EQ(::rename("swap.tmp", name), 0) << std::strerror(errno);
}

enum class CardStep { Load, Delete };

struct SwapCase {
    const char* what;
    CardStep step;
    const char* checked; // what the link leads to when it is checked
    const char* swapped; // what it leads to right after the check (none: kept)
};

const SwapCase kSwapCases[] = {
    {"load: swapped to a root-only file after the check", CardStep::Load, "own.dat", "secret.dat"},
    {"load: swapped to a FIFO after the check", CardStep::Load, "own.dat", "pipe"},
    {"load: a link to a root-only file", CardStep::Load, "secret.dat", nullptr},
    {"load: a link to a FIFO", CardStep::Load, "pipe", nullptr},
    {"delete: swapped to a root-only file after the check", CardStep::Delete, "own.dat", "secret.dat"},
    {"delete: swapped to a FIFO after the check", CardStep::Delete, "own.dat", "pipe"},
};

} // namespace

// In a shared folder, another user's link named *.car is judged before
// anything behind it is opened: what was checked is what is read (or held
// for the removal), so a link swapped between the check and the open never
// makes the program open a file or a FIFO it refuses.
TEST_F(CardFileDelete, ASwappedLinkNeverOpensWhatItWouldRefuse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make links and files of another user";
    ASSERT_EQ(::chmod(".", 01777), 0);
    const QByteArray own = "own 1\nown 2\nown 3\nown 4\nown 5\nown 6\nown 7\nown 8\n";
    const QByteArray secret = "secret 1\nsecret 2\nsecret 3\nsecret 4\nsecret 5\nsecret 6\nsecret 7\nsecret 8\n";
    WriteBytes("own.dat", own);
    ASSERT_EQ(::chown("own.dat", kNobody, kNobody), 0);
    WriteBytes("secret.dat", secret);
    ASSERT_EQ(::chmod("secret.dat", 0600), 0);
    // The FIFO is nobody's own: only the rule that a card is a regular file
    // refuses it.
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    ASSERT_EQ(::chown("pipe", kNobody, kNobody), 0);

    for (const SwapCase& c : kSwapCases) {
        SCOPED_TRACE(c.what);
        const QString card = QStringLiteral("card.car");
        ForgetLoadedIdentity(card);
        LinkAsNobody(c.checked, "card.car");
        if (c.step == CardStep::Delete) {
            TStrings printed;
            printed.LoadFromFile(card);
            ASSERT_EQ(printed.Count(), 8);
        }
        OpenWatch watch;
        ASSERT_TRUE(watch.Watch("secret.dat") && watch.Watch("pipe")) << std::strerror(errno);
        int checksPassed = 0;
        const std::function<void()> swap = [&c, &checksPassed] {
            ++checksPassed;
            if (c.swapped)
                LinkAsNobody(c.swapped, "card.car");
        };

        TStrings list;
        bool loaded = false, deleted = false;
        int deleteError = 0;
        bool blocked;
        {
            const BlockBound bound(5);
            if (c.step == CardStep::Load) {
                try {
                    list.LoadFromFile(card, swap);
                    loaded = true;
                } catch (const EFOpenError&) {
                }
            } else {
                deleted = DeleteFile(card, swap);
                deleteError = errno;
            }
            blocked = bound.Fired();
        }

        EXPECT_FALSE(blocked) << "an open waited for a FIFO's writer";
        // A link to what is refused is refused at the check; the others are
        // swapped right after it.
        EXPECT_EQ(checksPassed, c.swapped ? 1 : 0);
        EXPECT_EQ(watch.Opened(), QList<QByteArray>()) << "a refused target was opened";
        if (c.step == CardStep::Load) {
            // What passed the check is what is read, or nothing is.
            EXPECT_EQ(loaded, c.swapped != nullptr);
            if (loaded) {
                EXPECT_EQ(list.ToStringList(),
                          QStringList({"own 1", "own 2", "own 3", "own 4", "own 5", "own 6", "own 7", "own 8"}));
            } else {
                EXPECT_EQ(list.Count(), 0);
            }
        } else {
            // The name no longer holds the link that was printed: it stays.
            EXPECT_FALSE(deleted);
            EXPECT_EQ(deleteError, EBUSY) << std::strerror(deleteError);
            struct stat st;
            EXPECT_EQ(::lstat("card.car", &st), 0);
        }
        EXPECT_EQ(ReadBytes("own.dat"), own);
        ::unlink("card.car");
    }
    ForgetLoadedIdentity(QStringLiteral("card.car"));
    EXPECT_EQ(ReadBytes("secret.dat"), secret);
}

namespace {

enum class BusyBy { Writer, MountOverItself };

// Keeps a card's deletion refused for a reason that can pass until it is
// released: a writer holding the file open (the lease is refused), or the
// file bind-mounted over itself (unlink answers EBUSY).
class BusyCard {
public:
    BusyCard(BusyBy by, const char* path) : by_(by), path_(path)
    {
        if (by_ == BusyBy::Writer) {
            writer_ = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
            holding_ = writer_ >= 0;
        } else {
            holding_ = ::mount(path, path, nullptr, MS_BIND, nullptr) == 0;
        }
        error_ = holding_ ? 0 : errno;
    }
    ~BusyCard() { Release(); }
    BusyCard(const BusyCard&) = delete;
    BusyCard& operator=(const BusyCard&) = delete;

    bool Holding() const { return holding_; }
    int Error() const { return error_; }
    void Release()
    {
        if (!holding_)
            return;
        holding_ = false;
        if (by_ == BusyBy::Writer)
            ::close(writer_);
        else
            ::umount2(path_, MNT_DETACH);
    }

private:
    BusyBy by_;
    const char* path_;
    int writer_ = -1;
    bool holding_ = false;
    int error_ = 0;
};

} // namespace

// A deletion refused for a reason that can pass is tried again at each tick.
// Once the refusal has lasted longer than a minute it is shown once, like a
// lasting one, and the card stays recorded as printed: passed over, not
// printed again and not tried again. A refusal that passes within the
// minute ends in the removal.
TEST_F(CardFileDelete, ABusyRefusalIsShownOnceAfterAMinute)
{
    using namespace std::chrono_literals;
    struct Tick {
        std::chrono::seconds at;
        bool stillBusy;
        bool shown;
        bool fileStays;
    };
    struct Case {
        const char* what;
        BusyBy by;
        std::vector<Tick> ticks;
    };
    const std::vector<Tick> busyForGood = {
        {30s, true, false, true},
        {60s, true, false, true},
        {61s, true, true, true},
        {62s, true, false, true},
        {600s, true, false, true},
        // Shown: not tried again, even once it could be removed.
        {700s, false, false, true},
    };
    const std::vector<Tick> busyForHalfAMinute = {{30s, false, false, false}};
    const Case cases[] = {
        {"a writer holds it open for good", BusyBy::Writer, busyForGood},
        {"a writer holds it open for half a minute", BusyBy::Writer, busyForHalfAMinute},
        {"mounted over for good", BusyBy::MountOverItself, busyForGood},
        {"mounted over for half a minute", BusyBy::MountOverItself, busyForHalfAMinute},
    };
    const QString name = QStringLiteral("busy.car");
    const auto start = std::chrono::steady_clock::time_point{} + 1000h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("busy.car", "printed\n");
        TStrings list;
        list.LoadFromFile(name);
        BusyCard busy(c.by, "busy.car");
        if (!busy.Holding() && c.by == BusyBy::MountOverItself) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << std::strerror(busy.Error()) << "\n";
            ForgetLoadedIdentity(name);
            ::unlink("busy.car");
            continue;
        }
        ASSERT_TRUE(busy.Holding()) << std::strerror(busy.Error());
        errno = 0;
        ASSERT_FALSE(DeleteFile(name));
        const int error = errno;
        ASSERT_EQ(error, EBUSY) << std::strerror(error);
        EXPECT_NO_THROW(KeepPrintedCard(name, error, start));

        for (const Tick& t : c.ticks) {
            SCOPED_TRACE(::testing::Message() << "after " << t.at.count() << " s");
            if (!t.stillBusy)
                busy.Release();
            int shown = 0;
            try {
                EXPECT_TRUE(SkipPrintedCard(name, start + t.at)) << "the printed card would be printed again";
            } catch (const EDeleteError& e) {
                ++shown;
                EXPECT_EQ(e.Message(),
                          QStringLiteral("Cannot delete file \"%1/busy.car\". Device or resource busy").arg(Cwd()));
            }
            EXPECT_EQ(shown, t.shown ? 1 : 0);
            EXPECT_EQ(::access("busy.car", F_OK) == 0, t.fileStays);
        }
        busy.Release();
        ::unlink("busy.car");
        EXPECT_FALSE(SkipPrintedCard(name, start + 1000s));
        ForgetLoadedIdentity(name);
    }
}
