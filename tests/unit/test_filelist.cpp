// The file list on real folders: which entries are card files, their order,
// pointing the list at a folder and the errors of a folder that cannot be
// entered.
#include "CardNames.h"
#include "Exceptions.h"
#include "FileCtrl.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Touch(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ::close(fd);
}

QString Cwd()
{
    char buffer[4096];
    return QString::fromUtf8(::getcwd(buffer, sizeof buffer));
}

// A fresh folder, the current directory during the test; the process's
// current directory and collation locale are given back afterwards.
class FileList : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(saved_, 0);
        collate_ = std::setlocale(LC_COLLATE, nullptr);
        ASSERT_TRUE(dir_.isValid());
        root_ = QFile::encodeName(dir_.path());
        ASSERT_EQ(::chdir(root_.constData()), 0);
    }
    void TearDown() override
    {
        std::setlocale(LC_COLLATE, collate_.c_str());
        EXPECT_EQ(::fchdir(saved_), 0);
        ::close(saved_);
    }

    QStringList Listing(const char* folder)
    {
        TFileListBox list(nullptr);
        list.Mask = QStringLiteral("*.car");
        list.ApplyFilePath(QString::fromUtf8(folder));
        return list.Items.ToStringList();
    }

    QTemporaryDir dir_;
    QByteArray root_;
    std::string collate_;
    int saved_ = -1;
};

} // namespace

TEST(FileListMask, WildcardsIgnoreCase)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"x.car", "*.car", true},       {"X.CaR", "*.car", true},     {".car", "*.car", true},
        {"x.card", "*.car", false},     {"x.car.bak", "*.car", false}, {"car", "*.car", false},
        {"a.car.car", "*.car", true},   {"ab", "a?", true},           {"a", "a?", false},
        {"abcdc.car", "a*c.car", true}, {"anything", "*", true},      {"", "*", true},
        {"É.car", "é*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
            << c.name << " ~ " << c.pattern;
}

TEST_F(FileList, OrderIgnoresCaseAndComparesDigitByDigit)
{
    ASSERT_EQ(::mkdir("spool", 0755), 0);
    for (const char* name : {"spool/c.CAR", "spool/9.car", "spool/B.car", "spool/10.car", "spool/a.car",
                             "spool/e.car", "spool/E.car"})
        Touch(name);
    // Names equal but for case stand in byte order, so the order is total.
    EXPECT_EQ(Listing("spool"),
              QStringList({"10.car", "9.car", "a.car", "B.car", "c.CAR", "E.car", "e.car"}));
}

TEST_F(FileList, OrderFollowsTheUserCollation)
{
    if (!std::setlocale(LC_COLLATE, "pt_BR.UTF-8"))
        GTEST_SKIP() << "pt_BR.UTF-8 is not generated";
    ASSERT_EQ(::mkdir("spool", 0755), 0);
    for (const char* name : {"spool/f.car", "spool/\xC3\xA9.car", "spool/E.car", "spool/B.car", "spool/a.car"})
        Touch(name);
    EXPECT_EQ(Listing("spool"), QStringList({"a.car", "B.car", "E.car", "é.car", "f.car"}));
}

// Only regular files of the folder itself, not hidden, whose name matches:
// a FIFO is skipped without being opened (the test would hang otherwise).
TEST_F(FileList, ListsOnlyVisibleRegularCardFiles)
{
    ASSERT_EQ(::mkdir("spool", 0755), 0);
    for (const char* name : {"spool/a.car", "spool/.car", "spool/.x.car", "spool/x.txt", "spool/x.car.bak",
                             "spool/x.card", "spool/target.dat"})
        Touch(name);
    ASSERT_EQ(::mkdir("spool/d.car", 0755), 0);
    Touch("spool/d.car/in.car");
    ASSERT_EQ(::mkdir("spool/sub", 0755), 0);
    Touch("spool/sub/in.car");
    ASSERT_EQ(::mkfifo("spool/f.car", 0644), 0);
    ASSERT_EQ(::symlink("target.dat", "spool/link.car"), 0);
    ASSERT_EQ(::symlink("gone.dat", "spool/dangling.car"), 0);
    ASSERT_EQ(::symlink("sub", "spool/dirlink.car"), 0);

    EXPECT_EQ(Listing("spool"), QStringList({"a.car", "link.car"}));
}

// Every listed name carries the bytes it has in the folder, whatever they
// are; two names that read as the same text are both listed, each by its own
// bytes.
TEST_F(FileList, NamesKeepTheirBytes)
{
    ASSERT_EQ(::mkdir("spool", 0755), 0);
    std::vector<QByteArray> expected;
    for (const CardName& name : CardNames()) {
        Touch(("spool/" + name.bytes).constData());
        expected.push_back(name.bytes);
    }
    TFileListBox list(nullptr);
    list.Mask = QStringLiteral("*.car");
    list.ApplyFilePath(QStringLiteral("spool"));
    std::vector<QByteArray> listed;
    for (int i = 0; i < list.Items.Count(); ++i) {
        const TFileName name = list.Items.FileName(i);
        EXPECT_EQ(name.Text(), list.Items[i]);
        listed.push_back(name.Bytes());
    }
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

// In a folder anyone may write to, a symbolic link is listed only when its
// owner is this user or owns the file it points to: a link someone else made
// to a file they cannot read is not a card.
TEST_F(FileList, LinksOnlyWhenTheirOwnerMayReadTheTarget)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make links of another user";
    const uid_t nobody = 65534;
    ASSERT_EQ(::mkdir("spool", 01777), 0);
    ASSERT_EQ(::chmod("spool", 01777), 0);
    Touch("secret.dat");
    ASSERT_EQ(::chmod("secret.dat", 0600), 0);
    Touch("public.dat");
    ASSERT_EQ(::chown("public.dat", nobody, nobody), 0);
    const QByteArray secret = root_ + "/secret.dat";
    const QByteArray publicFile = root_ + "/public.dat";

    struct Case {
        const char* link;
        const QByteArray& target;
        uid_t owner;
        bool listed;
    } cases[] = {
        {"spool/theirs-to-secret.car", secret, nobody, false},
        {"spool/theirs-to-theirs.car", publicFile, nobody, true},
        {"spool/mine-to-secret.car", secret, 0, true},
        {"spool/mine-to-theirs.car", publicFile, 0, true},
    };
    QStringList expected;
    for (const Case& c : cases) {
        ASSERT_EQ(::symlink(c.target.constData(), c.link), 0);
        ASSERT_EQ(::lchown(c.link, c.owner, c.owner), 0);
        if (c.listed)
            expected.append(QString::fromLatin1(c.link).mid(6));
    }
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(Listing("spool"), expected);
}

TEST_F(FileList, MaskHoldsSeveralPatterns)
{
    ASSERT_EQ(::mkdir("spool", 0755), 0);
    for (const char* name : {"spool/a.car", "spool/b.TXT", "spool/c.dat"})
        Touch(name);
    TFileListBox list(nullptr);
    list.SetProperty(QStringLiteral("Mask"), TPropValue{TPropValue::Kind::String, 0, QStringLiteral("*.car;*.txt"), {}});
    list.ApplyFilePath(QStringLiteral("spool"));
    EXPECT_EQ(list.Items.ToStringList(), QStringList({"a.car", "b.TXT"}));
}

TEST_F(FileList, PointingResolvesARelativeFolderOnce)
{
    ASSERT_EQ(::mkdir("spool", 0755), 0);
    Touch("spool/a.car");
    const QString start = Cwd();

    TFileListBox list(nullptr);
    list.Mask = QStringLiteral("*.car");
    EXPECT_EQ(list.Directory, start);
    list.Update(); // not pointed anywhere: lists nothing
    EXPECT_EQ(list.Items.Count(), 0);
    EXPECT_FALSE(list.HasBeenPointed());

    list.ApplyFilePath(QStringLiteral("spool/"));
    EXPECT_TRUE(list.HasBeenPointed());
    EXPECT_EQ(list.Directory, start + QStringLiteral("/spool"));
    EXPECT_EQ(Cwd(), list.Directory);
    EXPECT_EQ(list.Items.ToStringList(), QStringList({"a.car"}));

    // Later listings list that folder, wherever the process stands.
    Touch("b.car");
    ASSERT_EQ(::chdir(".."), 0);
    list.Update();
    EXPECT_EQ(Cwd(), list.Directory);
    EXPECT_EQ(list.Items.ToStringList(), QStringList({"a.car", "b.car"}));

    // The same folder again, by its absolute path: listed afresh.
    Touch("c.car");
    list.ApplyFilePath(start + QStringLiteral("/spool"));
    EXPECT_EQ(list.Directory, start + QStringLiteral("/spool"));
    EXPECT_EQ(list.Items.Count(), 3);
}

TEST_F(FileList, FolderThatCannotBeEnteredRaisesAndKeepsState)
{
    ASSERT_EQ(::mkdir("spool", 0755), 0);
    Touch("spool/a.car");
    Touch("plain.txt");
    const QString start = Cwd();

    TFileListBox list(nullptr);
    list.Mask = QStringLiteral("*.car");

    struct Case {
        const char* folder;
        const char* message;
        int error;
    } cases[] = {
        {"plain.txt/sub", "Invalid filename", ENOTDIR},
        {"missing", "File not found", ENOENT},
    };
    for (const Case& c : cases) {
        try {
            list.ApplyFilePath(QString::fromLatin1(c.folder));
            ADD_FAILURE() << c.folder << " entered";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
            EXPECT_EQ(e.ErrorCode, c.error);
        }
        EXPECT_EQ(list.Directory, start);
        EXPECT_EQ(Cwd(), start);
        EXPECT_FALSE(list.HasBeenPointed());
    }

    list.ApplyFilePath(QStringLiteral("spool"));
    ASSERT_EQ(list.Items.ToStringList(), QStringList({"a.car"}));
    const QString spool = list.Directory;

    // The folder goes away: the listing fails before Items is emptied.
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::unlink("spool/a.car"), 0);
    ASSERT_EQ(::rmdir("spool"), 0);
    try {
        list.Update();
        ADD_FAILURE() << "removed folder listed";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("File not found"));
    }
    EXPECT_EQ(list.Items.ToStringList(), QStringList({"a.car"}));
    EXPECT_EQ(list.Directory, spool);

    // It comes back: listed again.
    ASSERT_EQ(::mkdir("spool", 0755), 0);
    Touch("spool/z.car");
    list.Update();
    EXPECT_EQ(list.Items.ToStringList(), QStringList({"z.car"}));
}

TEST_F(FileList, SettingsFromTheFormResource)
{
    TFileListBox list(nullptr);
    list.SetProperty(QStringLiteral("Mask"), TPropValue{TPropValue::Kind::String, 0, QStringLiteral("*.car"), {}});
    list.SetProperty(QStringLiteral("ItemHeight"), TPropValue{TPropValue::Kind::Integer, 13, {}, {}});
    list.SetProperty(QStringLiteral("Visible"), TPropValue{TPropValue::Kind::Ident, 0, QStringLiteral("False"), {}});
    EXPECT_EQ(list.Mask, QStringLiteral("*.car"));
    EXPECT_FALSE(list.Visible);
    EXPECT_THROW(list.SetProperty(QStringLiteral("Bogus"), TPropValue{}), EResourceError);
    EXPECT_THROW(list.SetProperty(QStringLiteral("Mask"), TPropValue{}), EResourceError);
}
