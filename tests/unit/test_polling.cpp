// The polling tick on real spool folders and a private print server: which
// card is taken, what is printed, what is deleted, and what stays.
#include "BoxWatcher.h"
#include "CardNames.h"
#include "CupsServer.h"
#include "PeakMemory.h"
#include "Exceptions.h"
#include "StartedForm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray Card(const QString& tag)
{
    QByteArray bytes;
    for (int n = 1; n <= 8; ++n)
        bytes += QStringLiteral("%1 line %2\r\n").arg(tag).arg(n).toUtf8();
    return bytes;
}

QString TextOf(const QByteArray& pdf)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("card.pdf")));
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    f.close();
    return QString::fromUtf8(RunTool(QStringLiteral("pdftotext"), {f.fileName(), QStringLiteral("-")}));
}

class Polling : public WithPrintServer {
protected:
    static void SetUpTestSuite() { StartServer({QStringLiteral("Cards")}); }

    void SetUp() override
    {
        cwd_ = QDir::currentPath();
        spool_ = QDir(tmp_.path()).canonicalPath() + QStringLiteral("/spool");
        QDir().mkpath(spool_);
    }
    void TearDown() override
    {
        if (geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), spool_});
        QFile::setPermissions(spool_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir::setCurrent(cwd_);
    }

    // Makes the spool folder refuse the removal of its files: an immutable
    // folder for root, a read-only one for anyone else. False when the file
    // system cannot.
    bool MakeEntriesUndeletable()
    {
        if (geteuid() == 0)
            return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), spool_}) == 0;
        return QFile::setPermissions(spool_, QFile::ReadOwner | QFile::ExeOwner);
    }

    std::unique_ptr<TForm1> Start(const QString& path = QString())
    {
        return StartForm(QStringLiteral("PATH=%1\nTIME=100000\n").arg(path.isEmpty() ? spool_ : path) +
                         DesignPositions());
    }

    void Drop(const QString& name, const QByteArray& bytes)
    {
        QFile f(spool_ + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A card under a name given as the bytes the file system holds.
    void DropBytes(const QByteArray& name, const QByteArray& bytes)
    {
        ASSERT_TRUE(WriteFileAt(QFile::encodeName(spool_) + '/' + name, bytes)) << name.toHex().constData();
    }

    QStringList Left() const { return QDir(spool_).entryList(QDir::Files, QDir::Name); }

    BoxWatcher boxes;
    QTemporaryDir tmp_;
    QString spool_;
    QString cwd_;
};

} // namespace

TEST_F(Polling, OneCardPerTickInListingOrderEachDeletedOncePrinted)
{
    Drop(QStringLiteral("c.CAR"), Card(QStringLiteral("charlie")));
    Drop(QStringLiteral("a.car"), Card(QStringLiteral("alpha")));
    Drop(QStringLiteral("B.car"), Card(QStringLiteral("bravo")));
    Drop(QStringLiteral("notes.txt"), "not a card");
    const auto form = Start();
    ASSERT_TRUE(boxes.seen.empty());

    const char* order[] = {"alpha", "bravo", "charlie"};
    for (const char* tag : order) {
        const int before = server->DocumentCount();
        EXPECT_EQ(Tick(*form), QString()) << tag;
        const QString text = TextOf(server->WaitForDocument(before));
        EXPECT_TRUE(text.contains(QStringLiteral("%1 line 1").arg(QLatin1String(tag)))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1 line 8").arg(QLatin1String(tag)))) << text.toStdString();
        EXPECT_TRUE(form->Timer1->Running());
    }
    EXPECT_EQ(Left(), QStringList{QStringLiteral("notes.txt")});
    const int before = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_EQ(server->DocumentCount(), before);
}

TEST_F(Polling, FirstTickHidesTheMainWindow)
{
    const auto form = Start();
    form->SetVisible(true);
    Tick(*form);
    EXPECT_FALSE(form->Visible());
}

// A card that cannot be printed stays; the timer runs again; the next good
// card prints once the bad one has gone.
TEST_F(Polling, ShortCardStaysAndItsErrorLeavesTheTick)
{
    Drop(QStringLiteral("a.car"), "1\n2\n3\n4\n5\n6\n7\n");
    Drop(QStringLiteral("b.car"), Card(QStringLiteral("good")));
    const auto form = Start();
    const int before = server->JobCount();
    EXPECT_EQ(Tick(*form), QStringLiteral("List index out of bounds (7)"));
    EXPECT_EQ(server->JobCount(), before);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(form->Timer1->Running());
    EXPECT_EQ(Left(), QStringList({QStringLiteral("a.car"), QStringLiteral("b.car")}));

    QFile::remove(spool_ + QStringLiteral("/a.car"));
    const int docs = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("good line 1")));
    EXPECT_TRUE(Left().isEmpty());
}

// A printed card whose file cannot be deleted is reported once and not
// printed again while the file stays as it was; the next card follows.
TEST_F(Polling, PrintedCardThatCannotBeDeletedIsNotPrintedAgain)
{
    Drop(QStringLiteral("a.car"), Card(QStringLiteral("kept")));
    Drop(QStringLiteral("b.car"), Card(QStringLiteral("next")));
    const auto form = Start();
    if (!MakeEntriesUndeletable())
        GTEST_SKIP() << "this file system cannot refuse deletion to this user";

    int docs = server->DocumentCount();
    const QString error = Tick(*form);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot delete file \"%1/a.car\". ").arg(spool_))) << error.toStdString();
    EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("kept line 1")));
    EXPECT_TRUE(form->Timer1->Running());

    docs = server->DocumentCount();
    Tick(*form);
    EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("next line 1")));

    docs = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_EQ(server->DocumentCount(), docs);
    EXPECT_EQ(Left(), QStringList({QStringLiteral("a.car"), QStringLiteral("b.car")}));
}

// A relative folder is taken from the start directory at every tick, also
// after listing it has made it the current directory.
TEST_F(Polling, RelativePathKeepsWorkingAfterTheFirstListing)
{
    const QString relative = QDir(StartupDirectory()).relativeFilePath(spool_);
    const auto form = Start(relative);
    EXPECT_EQ(QDir::currentPath(), spool_);
    for (const char* tag : {"one", "two"}) {
        Drop(QStringLiteral("%1.car").arg(QLatin1String(tag)), Card(QLatin1String(tag)));
        const int docs = server->DocumentCount();
        EXPECT_EQ(Tick(*form), QString());
        EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("%1 line 1").arg(QLatin1String(tag))));
    }
    EXPECT_TRUE(Left().isEmpty());
}

// A folder missing at start-up is listed by the first tick after it exists;
// while it is missing, ticks leave the timer running as it was.
TEST_F(Polling, FolderCreatedLaterIsPointedAtByTheFirstTickThatFindsIt)
{
    const QString later = QDir(tmp_.path()).canonicalPath() + QStringLiteral("/later");
    const auto form = Start(later);
    EXPECT_FALSE(form->FileListBox1->HasBeenPointed());
    const qint64 due = form->Timer1->RemainingTime();
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_LE(form->Timer1->RemainingTime(), due);

    QDir().mkpath(later);
    QFile f(later + QStringLiteral("/x.car"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Card(QStringLiteral("late")));
    f.close();
    const int docs = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("late line 1")));
    EXPECT_EQ(form->FileListBox1->Directory, later);
    EXPECT_FALSE(QFile::exists(later + QStringLiteral("/x.car")));
}

// When the print server refuses the job the card stays for a later tick.
TEST_F(Polling, RefusedJobKeepsTheCard)
{
    Drop(QStringLiteral("a.car"), Card(QStringLiteral("refused")));
    const auto form = Start();
    server->Reject(QStringLiteral("Cards"));
    const QString error = Tick(*form);
    server->Accept(QStringLiteral("Cards"));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Left(), QStringList{QStringLiteral("a.car")});
    const int docs = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("refused line 1")));
    EXPECT_TRUE(Left().isEmpty());
}

// Every name, whatever its bytes, is printed and deleted by those bytes, and
// none holds back the cards after it.
TEST_F(Polling, CardsOfEveryNamePrintAndNoneHoldsBackTheQueue)
{
    const std::vector<CardName>& names = CardNames();
    for (size_t i = 0; i < names.size(); ++i)
        DropBytes(names[i].bytes, Card(QStringLiteral("card%1").arg(i)));
    Drop(QStringLiteral("zz.car"), Card(QStringLiteral("last")));
    const auto form = Start();

    QString printed;
    for (size_t i = 0; i <= names.size(); ++i) {
        const int docs = server->DocumentCount();
        EXPECT_EQ(Tick(*form), QString());
        printed += TextOf(server->WaitForDocument(docs));
    }
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(printed.count(QStringLiteral("card%1 line 1").arg(i)), 1) << names[i].what;
    EXPECT_EQ(printed.count(QStringLiteral("last line 1")), 1);
    EXPECT_TRUE(Left().isEmpty()) << Left().join(QLatin1Char(' ')).toStdString();
}

// A writer that opens a printed card just before its deletion only delays
// the deletion: no error, the card is not printed again while it waits, and
// once the writer has closed it the file goes for good.
TEST_F(Polling, DeletionRefusedWhileAWriterHoldsTheCardIsTriedAgain)
{
    Drop(QStringLiteral("a.car"), Card(QStringLiteral("held")));
    Drop(QStringLiteral("b.car"), Card(QStringLiteral("next")));
    const auto form = Start();
    int writer = -1;
    const TNotifyEvent fill = form->rMorvika->BeforePrint;
    form->rMorvika->BeforePrint = [&](TObject* sender) {
        fill(sender);
        if (writer < 0)
            writer = ::open(QFile::encodeName(spool_ + QStringLiteral("/a.car")).constData(), O_WRONLY | O_CLOEXEC);
    };

    int docs = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    ASSERT_GE(writer, 0);
    EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("held line 1")));
    EXPECT_EQ(Left(), QStringList({QStringLiteral("a.car"), QStringLiteral("b.car")}));

    docs = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("next line 1")));
    EXPECT_EQ(Left(), QStringList({QStringLiteral("a.car")}));

    ::close(writer);
    docs = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_EQ(server->DocumentCount(), docs);
}

// A kept card whose file is then written anew is a new card: printed, and
// its refusal reported again.
TEST_F(Polling, KeptCardWrittenAnewIsANewCard)
{
    Drop(QStringLiteral("a.car"), Card(QStringLiteral("older")));
    const auto form = Start();
    if (!MakeEntriesUndeletable())
        GTEST_SKIP() << "this file system cannot refuse deletion to this user";
    const QString refusal = QStringLiteral("Cannot delete file \"%1/a.car\". ").arg(spool_);

    int docs = server->DocumentCount();
    EXPECT_TRUE(Tick(*form).startsWith(refusal));
    EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("older line 1")));
    EXPECT_EQ(Tick(*form), QString());

    QFile f(spool_ + QStringLiteral("/a.car"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Card(QStringLiteral("newer")));
    f.close();
    docs = server->DocumentCount();
    EXPECT_TRUE(Tick(*form).startsWith(refusal));
    EXPECT_TRUE(TextOf(server->WaitForDocument(docs)).contains(QStringLiteral("newer line 1")));
    docs = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    EXPECT_EQ(server->DocumentCount(), docs);
}

// In a spool folder anyone may write to, a link someone else made to a file
// they may not read is neither printed, nor deleted, nor in the way of the
// cards after it; an allowed link prints and goes, its target stays.
TEST_F(Polling, OthersLinksNeitherPrintNorBlock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make links of another user";
    ASSERT_EQ(::chmod(QFile::encodeName(spool_).constData(), 01777), 0);
    const QByteArray secret = QFile::encodeName(tmp_.path()) + "/secret.dat";
    QFile s(QFile::decodeName(secret));
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(Card(QStringLiteral("secret")));
    s.close();
    ASSERT_EQ(::chmod(secret.constData(), 0600), 0);
    const QByteArray theirs = QFile::encodeName(spool_) + "/a.car";
    const QByteArray mine = QFile::encodeName(spool_) + "/b.car";
    ASSERT_EQ(::symlink(secret.constData(), theirs.constData()), 0);
    ASSERT_EQ(::lchown(theirs.constData(), 65534, 65534), 0);
    ASSERT_EQ(::symlink(secret.constData(), mine.constData()), 0);
    Drop(QStringLiteral("c.car"), Card(QStringLiteral("plain")));
    const auto form = Start();

    QString printed;
    for (int i = 0; i < 3; ++i) {
        const int docs = server->DocumentCount();
        EXPECT_EQ(Tick(*form), QString());
        if (i < 2)
            printed += TextOf(server->WaitForDocument(docs));
        else
            EXPECT_EQ(server->DocumentCount(), docs);
    }
    EXPECT_EQ(printed.count(QStringLiteral("secret line 1")), 1) << "only through the allowed link";
    EXPECT_EQ(printed.count(QStringLiteral("plain line 1")), 1);
    struct stat st;
    EXPECT_EQ(::lstat(theirs.constData(), &st), 0);
    EXPECT_NE(::lstat(mine.constData(), &st), 0);
    EXPECT_EQ(::stat(secret.constData(), &st), 0);
}

// A card with very long lines prints in bounded memory: a left-aligned field
// shows the start of its line, a right-aligned one its end.
TEST_F(Polling, VeryLongLinesPrintTheirVisibleEnds)
{
    constexpr qint64 MB = 1 << 20;
    const QByteArray run(50 * MB, 'x');
    QByteArray card = "Start" + run + "\r\n2\r\n3\r\n" + run + "Finish\r\n5\r\n6\r\n7\r\n8\r\n";
    Drop(QStringLiteral("long.car"), card);
    card.clear();
    const auto form = Start();
    ASSERT_TRUE(ResetPeakMemory());
    const qint64 before = PeakMemory();

    const int docs = server->DocumentCount();
    EXPECT_EQ(Tick(*form), QString());
    const qint64 peak = PeakMemory();
    EXPECT_LT(peak - before, 100 * MB) << "peak " << peak / MB << " MB, before " << before / MB << " MB";
    const QString text = TextOf(server->WaitForDocument(docs));
    EXPECT_TRUE(text.contains(QStringLiteral("Startxxx")));
    EXPECT_TRUE(text.contains(QStringLiteral("xxxFinish")));
    EXPECT_TRUE(Left().isEmpty());
}

// The executable's own path is taken as its bytes: beside a program in a
// folder whose name is not UTF-8, its INI file is found and it prints.
TEST_F(Polling, ProgramInAFolderNamedInWindows1252FindsItsIni)
{
    const QByteArray folder = QFile::encodeName(tmp_.path()) + "/caf\xE9 \x93" "app\x94";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray exe = folder + "/morvika";
    QFile built(QStringLiteral(MORVIKA_EXE));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    ASSERT_TRUE(WriteFileAt(exe, built.readAll(), 0755));
    ASSERT_TRUE(WriteFileAt(folder + "/morvika.INI",
                            ("[TELA]\nPATH=" + spool_ + "\nTIME=200\n" + DesignPositions()).toUtf8()));
    Drop(QStringLiteral("a.car"), Card(QStringLiteral("found")));

    // Started by its bytes: a QString path could not spell this folder.
    const int docs = server->DocumentCount();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(exe.constData(), "morvika", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const QByteArray pdf = server->WaitForDocument(docs);
    ::kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        ::usleep(50000);
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(TextOf(pdf).contains(QStringLiteral("found line 1")));
}
