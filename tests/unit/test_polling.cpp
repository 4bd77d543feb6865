// The polling tick on real spool folders and a private print server: which
// card is taken, what is printed, what is deleted, and what stays.
#include "BoxWatcher.h"
#include "CupsServer.h"
#include "Exceptions.h"
#include "StartedForm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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

    QStringList Left() const { return QDir(spool_).entryList(QDir::Files, QDir::Name); }

    // Runs one tick and returns the message of the error it raised, if any.
    static QString Tick(TForm1& form)
    {
        try {
            form.Timer1Timer(form.Timer1);
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }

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
