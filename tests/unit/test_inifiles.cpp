// The INI reader: value syntax, unreadable files and the case-insensitive
// fallback for the configuration file's name.
#include "IniFiles.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Each test gets its own QTemporaryDir. Its files go away with the fixture, so names may repeat
// across tests.
class IniFile : public ::testing::Test {
protected:
    // Creates the file at `name` in the temporary folder, or truncates it if it exists, and
    // returns its full path. Writing a name again replaces its content, which the case table and
    // the live-read test rely on. A failed open is recorded, but the test goes on.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        return path;
    }
    // Gives a path inside the folder without creating anything, for names that must be missing or
    // made some other way.
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(IniFile, ReadsValuesByTheRulesOfTheFormat)
{
    struct Case {
        const char* what;
        QByteArray content;
        QString section;
        QString key;
        QString expected; // "<default>" when the default must come back
    };
    // No row's file holds this text, so getting it back shows that ReadString fell back to the
    // default. The "empty value" and "blank value" rows expect it, so a value that is empty or all
    // blanks counts as missing.
    const QString def = QStringLiteral("<default>");
    // For example, "one pair only" turns PATH=""a"" into "a" with its inner quotes, so only the
    // outer pair comes off. "quotes that do not match stay" shows that a pair needs the same quote
    // at both ends. The two "Impressão" rows expect the same letter from the lone byte E3 and from
    // the UTF-8 pair C3 A3.
    const Case cases[] = {
        {"plain", "[TELA]\nPATH=/var/spool/cards\n", "TELA", "PATH", "/var/spool/cards"},
        {"section and key in lower or mixed case", "[tela]\nPaTh=/x\n", "TELA", "PATH", "/x"},
        {"asked in other case", "[TELA]\nPATH=/x\n", "Tela", "path", "/x"},
        {"blanks and tabs around name and value", "  [ TELA ]  \n \t TIME \t=\t 1000 \t\n", "TELA",
         "TIME", "1000"},
        {"value keeps its case", "[TELA]\nIMPRESSORA=Card Printer\n", "TELA", "IMPRESSORA",
         "Card Printer"},
        {"double quotes", "[TELA]\nPATH=\"/srv/spool dir\"\n", "TELA", "PATH", "/srv/spool dir"},
        {"single quotes", "[TELA]\nPATH='/srv/spool'\n", "TELA", "PATH", "/srv/spool"},
        {"blanks inside quotes stay", "[TELA]\nPATH=\"  a  \"\n", "TELA", "PATH", "  a  "},
        {"one pair only", "[TELA]\nPATH=\"\"a\"\"\n", "TELA", "PATH", "\"a\""},
        {"quotes that do not match stay", "[TELA]\nPATH=\"a'\n", "TELA", "PATH", "\"a'"},
        {"a lone quote stays", "[TELA]\nPATH=\"\n", "TELA", "PATH", "\""},
        {"rest of the line after the first '='", "[TELA]\nPATH=a=b\n", "TELA", "PATH", "a=b"},
        {"';' later in the line is part of the value", "[TELA]\nTIME=1000 ; x\n", "TELA", "TIME",
         "1000 ; x"},
        {"comment lines skipped", "[TELA]\n;PATH=/no\n# PATH=/no\n  ; TIME=1\nPATH=/yes\n", "TELA",
         "PATH", "/yes"},
        {"commented-out key is not found", "[TELA]\n;PATH=/no\n", "TELA", "PATH", def},
        {"first of two keys counts", "[TELA]\nPATH=/first\npath=/second\n", "TELA", "PATH", "/first"},
        {"first of two sections counts", "[TELA]\nTIME=1\n[Other]\nX=1\n[TELA]\nTIME=2\nPATH=/p\n",
         "TELA", "TIME", "1"},
        {"keys of a later duplicate section are not read",
         "[TELA]\nTIME=1\n[TELA]\nPATH=/p\n", "TELA", "PATH", def},
        {"key of another section", "[OTHER]\nPATH=/no\n[TELA]\nTIME=1\n", "TELA", "PATH", def},
        {"key outside any section", "PATH=/no\n[TELA]\nTIME=1\n", "TELA", "PATH", def},
        {"missing section", "[OTHER]\nPATH=/x\n", "TELA", "PATH", def},
        {"missing key", "[TELA]\nTIME=1\n", "TELA", "PATH", def},
        {"empty value", "[TELA]\nPATH=\n", "TELA", "PATH", def},
        {"blank value", "[TELA]\nIMPRESSORA=   \n", "TELA", "IMPRESSORA", def},
        {"empty file", "", "TELA", "PATH", def},
        {"key name must match whole", "[TELA]\nTOP10=5\nTOP1=1\n", "TELA", "TOP1", "1"},
        {"CR LF line ends", "[TELA]\r\nPATH=/crlf\r\nTIME=5\r\n", "TELA", "PATH", "/crlf"},
        {"CR LF, last key", "[TELA]\r\nPATH=/crlf\r\nTIME=5\r\n", "TELA", "TIME", "5"},
        {"no line end at the end", "[TELA]\nTIME=7", "TELA", "TIME", "7"},
        {"UTF-8 BOM before the first header", "\xEF\xBB\xBF[TELA]\nPATH=/bom\n", "TELA", "PATH",
         "/bom"},
        {"Windows-1252 value", "[TELA]\nIMPRESSORA=Impress\xE3o\n", "TELA", "IMPRESSORA",
         QString::fromUtf8("Impressão")},
        {"UTF-8 value", "[TELA]\nIMPRESSORA=Impress\xC3\xA3o\n", "TELA", "IMPRESSORA",
         QString::fromUtf8("Impressão")},
        {"line without '=' is no key", "[TELA]\nPATH\nPATH=/x\n", "TELA", "PATH", "/x"},
    };
    // Every row rewrites the same case.ini, so no row sees another's content.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new reader on the file just written.
        const TIniFile ini(write("case.ini", c.content));
        EXPECT_EQ(ini.ReadString(c.section, c.key, def), c.expected);
    }
}

TEST_F(IniFile, LongValueIsCutTo2047Characters)
{
    // The letters cycle a to z, so a cut in the wrong place shows as a wrong last letter. The
    // 2047th character (index 2046) is 'a' + 2046 % 26 = 's'.
    QByteArray value(3000, 'p');
    for (int i = 0; i < value.size(); ++i)
        value[i] = static_cast<char>('a' + i % 26);
    // The TIME line after the long value checks that the rest of the cut line is skipped rather
    // than taken as a new line.
    const TIniFile ini(write("long.ini", "[TELA]\nPATH=" + value + "\nTIME=1000\n"));
    const QString got = ini.ReadString("TELA", "PATH", "");
    EXPECT_EQ(got, QString::fromLatin1(value.left(2047)));
    EXPECT_EQ(ini.ReadString("TELA", "TIME", ""), "1000"); // the next line is intact

    // Quotes come off first; a character beyond the BMP is never split.
    const QByteArray emoji = "\xF0\x9F\x92\xB3"; // two UTF-16 units
    // Without its quotes the value is 2046 'x' plus two UTF-16 units, 2048 in all. Keeping 2047
    // would split the pair, so the whole character goes and 2046 'x' remain.
    const TIniFile quoted(write("quoted.ini", "[TELA]\nPATH=\"" + QByteArray(2046, 'x') + emoji + "\"\n"));
    EXPECT_EQ(quoted.ReadString("TELA", "PATH", ""), QString(2046, QLatin1Char('x')));
}

TEST_F(IniFile, FileThatCannotBeReadGivesTheDefaultForEveryKey)
{
    const QString def = QStringLiteral("d");
    // Missing file, and a folder in its place.
    EXPECT_EQ(TIniFile(path("missing.ini")).ReadString("TELA", "PATH", def), def);
    // A folder under the file's name can be opened as a path, yet has no lines to read.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
    EXPECT_EQ(TIniFile(path("folder.ini")).ReadString("TELA", "PATH", def), def);

    // A FIFO must not block the reader.
    ASSERT_EQ(::mkfifo(path("fifo.ini").toUtf8().constData(), 0600), 0);
    // Nothing ever writes to this FIFO. A reader that opened it for reading in the usual blocking
    // way would hang the test here.
    EXPECT_EQ(TIniFile(path("fifo.ini")).ReadString("TELA", "PATH", def), def);
}

TEST_F(IniFile, FileWithoutReadPermissionGivesTheDefaultForEveryKey)
{
    const QString def = QStringLiteral("d");
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not stop reading";
    const QString locked = write("locked.ini", "[TELA]\nPATH=/x\nTIME=1\n");
    // Mode 0 takes away every permission. The file still holds both keys, so getting the defaults
    // shows its content was never read.
    ASSERT_EQ(::chmod(locked.toUtf8().constData(), 0), 0);
    const TIniFile ini(locked);
    EXPECT_EQ(ini.ReadString("TELA", "PATH", def), def);
    EXPECT_EQ(ini.ReadString("TELA", "TIME", def), def);
    ::chmod(locked.toUtf8().constData(), 0600);
}

TEST_F(IniFile, EachReadSeesTheFileAsItIsNow)
{
    const QString name = write("live.ini", "[TELA]\nTIME=1\n");
    const TIniFile ini(name);
    // The reader keeps the path exactly as given.
    EXPECT_EQ(ini.FileName.Text(), name);
    EXPECT_EQ(ini.ReadString("TELA", "TIME", ""), "1");
    // The same reader must see the new content, so nothing is cached from the first read.
    write("live.ini", "[TELA]\nTIME=2\n");
    EXPECT_EQ(ini.ReadString("TELA", "TIME", ""), "2");
}

TEST_F(IniFile, NameFallsBackToAFileThatDiffersOnlyInCase)
{
    // Only the last part of the name is matched ignoring case; the folder part is given exactly.
    const QString formed = path("Spooler.INI");

    // Nothing there: the formed name comes back unchanged.
    EXPECT_EQ(IniFileNameFor(formed).Text(), formed);

    // A folder of the exact name and one of another case never count.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("Spooler.INI"));
    // Both folders match the name, one exactly and one ignoring case. Neither is a file, so
    // neither is taken.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("SPOOLER.ini"));
    EXPECT_EQ(IniFileNameFor(formed).Text(), formed);

    // Another name that only starts alike does not count either.
    write("Spooler.ini.bak", "[TELA]\n");
    // "Spooler.ini.bak" is longer and "Spooler.in" shorter; both share a start with the formed
    // name but are not equal to it.
    write("Spooler.in", "[TELA]\n");
    EXPECT_EQ(IniFileNameFor(formed).Text(), formed);

    // Files that match ignoring case: the first in byte order of names.
    write("spooler.ini", "[TELA]\n");
    // 'S' (0x53) comes before 's' (0x73) in byte order, so "Spooler.ini" wins although it was
    // written second.
    write("Spooler.ini", "[TELA]\n");
    EXPECT_EQ(IniFileNameFor(formed).Text(), path("Spooler.ini"));

    // A file of exactly the formed name wins over every other.
    ASSERT_TRUE(QDir(dir_.path()).rmdir("Spooler.INI"));
    // The folder of the exact name is removed first, so a file can take its name. The exact match
    // then beats "Spooler.ini".
    write("Spooler.INI", "[TELA]\n");
    EXPECT_EQ(IniFileNameFor(formed).Text(), formed);
}

TEST_F(IniFile, NameFallbackKeepsNonAsciiLettersExact)
{
    // Only ASCII letters fold: "ã" and "Ã" are different names.
    write(QString::fromUtf8("impressão.ini"), "[TELA]\n");
    // Folding the ASCII letters of "IMPRESSãO.INI" gives "impressão.ini", which exists.
    EXPECT_EQ(IniFileNameFor(path(QString::fromUtf8("IMPRESSãO.INI"))).Text(),
              path(QString::fromUtf8("impressão.ini")));
    // "Ã" does not fold to "ã", so no file matches and the formed name comes back.
    const QString formed = path(QString::fromUtf8("IMPRESSÃO.INI"));
    EXPECT_EQ(IniFileNameFor(formed).Text(), formed);
}
