// Start-up from the configuration file beside the executable: what each
// configuration leaves in place, and what an error stops.
#include "BoxWatcher.h"
#include "StartedForm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Exposes the label positions that start-up reads from TOPn and LEFTn; each array has nine slots
// but the tests look only at slots 1 to 8.
struct TForm1Access {
    static const std::array<double, 9>& Top(const TForm1& f) { return f.LabelTop; }
    static const std::array<double, 9>& Left(const TForm1& f) { return f.LabelLeft; }
};

namespace {

// Every position here is nonzero and distinct, so a test can tell a value that was read from one
// left at 0.0; TOP3=3.5, for example, ends up in Top(form)[3].
const char* const ValidPositions =
    "TOP1=1.5\nTOP2=2.5\nTOP3=3.5\nTOP4=4.5\nTOP5=5.5\nTOP6=6.5\nTOP7=7.5\nTOP8=8.5\n"
    "LEFT1=10\nLEFT2=20\nLEFT3=30\nLEFT4=40\nLEFT5=50\nLEFT6=60\nLEFT7=70\nLEFT8=80\n";

// Writes the INI file that the test executable reads (named after it).
class StartUp : public ::testing::Test {
protected:
    // Start-up changes the current directory to the spool folder, so the directory is saved here
    // and put back in TearDown.
    void SetUp() override
    {
        cwd_ = QDir::currentPath();
        ASSERT_TRUE(spool_.isValid());
    }
    void TearDown() override
    {
        QDir::setCurrent(cwd_);
        // Sets -1 after every test, so the 0 set by the refused-timer test does not carry into the
        // tests that follow.
        TTimer::SystemTimersLeft = -1;
    }

    // Boxes are recorded and answered.
    std::unique_ptr<TForm1> Start(const QString& body) { return StartForm(body); }

    // This one canonical spelling is both written as PATH and compared with Directory and the
    // current path.
    QString Spool() const { return QDir(spool_.path()).canonicalPath(); }

    // Records each message box shown during start-up; every error case expects exactly one box.
    BoxWatcher boxes;
    QTemporaryDir spool_;
    QString cwd_;
};

} // namespace

// The cut applies only to the file name, never to a folder: "/apps.old/Spooler" is unchanged, a
// space before the dot is dropped as well, and ".hidden" is cut down to its folder.
TEST_F(StartUp, RetiraExtensaoCutsTheFileNameAtItsFirstDot)
{
    TForm1 form(nullptr);
    const struct {
        const char* path;
        const char* cut;
    } cases[] = {
        {"/cards/Spool.new", "/cards/Spool"},
        {"/apps.old/Spooler", "/apps.old/Spooler"},
        {"/cards/Spooler .x", "/cards/Spooler"},
        {"/cards/.hidden", "/cards/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form.RetiraExtensao(QString::fromUtf8(c.path)), QString::fromUtf8(c.cut)) << c.path;
}

TEST_F(StartUp, AllValuesValid)
{
    // The spaces around the PATH value are trimmed, because edtPath ends up equal to Spool(); an
    // empty IMPRESSORA leaves the printer at "Default".
    const auto form = Start(QStringLiteral("PATH= %1 \nTIME= 1000\nIMPRESSORA=\n").arg(Spool()) + ValidPositions);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(form->edtPath->Text(), Spool());
    EXPECT_EQ(form->edtTime->Text(), QStringLiteral("1000"));
    EXPECT_DOUBLE_EQ(TForm1Access::Top(*form)[3], 3.5);
    EXPECT_DOUBLE_EQ(TForm1Access::Left(*form)[8], 80.0);
    EXPECT_EQ(form->FileListBox1->Directory, Spool());
    EXPECT_EQ(QDir::currentPath(), Spool());
    EXPECT_EQ(form->Timer1->Interval(), 1000u);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(form->Timer1->Running());
    EXPECT_EQ(form->rMorvika->PrinterSetup->PrinterName(), QStringLiteral("Default"));
}

// The first position that is not a number ends start-up there; what was read
// before it stays, the rest stays 0.0, and no folder, timer or printer is set.
TEST_F(StartUp, ConversionErrorsStopAtTheFirstBadValue)
{
    // The keys are read in the order TOP1..TOP8 and then LEFT1..LEFT8. With TOP3 missing, TOP1 and
    // TOP2 are kept and the empty text fails. With LEFT8=80mm, eight tops and seven lefts are
    // kept. With TOP1=1E400, nothing is kept.
    const struct {
        const char* name;
        QString body;
        QString message;
        int topsRead;  // TOP1 .. TOPn hold their values
        int leftsRead; // LEFT1 .. LEFTn hold their values
    } cases[] = {
        {"TOP3 missing", QStringLiteral("TOP1=1\nTOP2=2\nTOP4=4\nLEFT1=1\n"),
         QStringLiteral("'' is not a valid floating point value"), 2, 0},
        {"LEFT8 not a number", QString::fromUtf8(ValidPositions).replace(QStringLiteral("LEFT8=80"), QStringLiteral("LEFT8=80mm")),
         QStringLiteral("'80mm' is not a valid floating point value"), 8, 7},
        {"TOP1 beyond a double", QString::fromUtf8(ValidPositions).replace(QStringLiteral("TOP1=1.5"), QStringLiteral("TOP1=1E400")),
         QStringLiteral("Floating point overflow"), 0, 0},
    };
    for (const auto& c : cases) {
        boxes.seen.clear();
        const auto form = Start(QStringLiteral("PATH=%1\nTIME=1000\nIMPRESSORA=Screen\n").arg(Spool()) + c.body);
        ASSERT_EQ(boxes.seen.size(), 1u) << c.name;
        // The box shows the conversion message with a period added.
        EXPECT_EQ(boxes.seen[0].text, c.message + QLatin1Char('.'))
            << c.name;
        EXPECT_EQ(form->edtPath->Text(), Spool()) << c.name;
        for (int n = 1; n <= 8; ++n) {
            // The check relies on every valid position being nonzero: slots up to the count read
            // are set, and all the rest are still 0.0.
            EXPECT_EQ(TForm1Access::Top(*form)[n] != 0.0, n <= c.topsRead) << c.name << " TOP" << n;
            EXPECT_EQ(TForm1Access::Left(*form)[n] != 0.0, n <= c.leftsRead) << c.name << " LEFT" << n;
        }
        EXPECT_FALSE(form->FileListBox1->HasBeenPointed()) << c.name;
        EXPECT_FALSE(form->Timer1->Enabled()) << c.name;
        // 100 is the interval stored in the form resource, so the timer step never ran.
        EXPECT_EQ(form->Timer1->Interval(), 100u) << c.name;
        EXPECT_EQ(form->rMorvika->PrinterSetup->PrinterName(), QStringLiteral("Default")) << c.name;
    }
}

// PATH has already been applied when TIME fails. The printer is still "Default", which shows that
// the printer step comes after the timer step and is skipped.
TEST_F(StartUp, BadTimeLeavesTheTimerDisabledAfterTheFolderStep)
{
    const auto form = Start(QStringLiteral("PATH=%1\nTIME=1000ms\nIMPRESSORA=Screen\n").arg(Spool()) + ValidPositions);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("'1000ms' is not a valid integer value."));
    EXPECT_EQ(form->FileListBox1->Directory, Spool());
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 100u);
    EXPECT_EQ(form->rMorvika->PrinterSetup->PrinterName(), QStringLiteral("Default"));
}

// An interval of 0 still counts as enabled but never runs. The lowercase "screen" still selects
// the printer named "Screen".
TEST_F(StartUp, TimeZeroEnablesATimerThatNeverTicksAndStillSetsThePrinter)
{
    const auto form = Start(QStringLiteral("PATH=%1\nTIME=0\nIMPRESSORA=screen\n").arg(Spool()) + ValidPositions);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 0u);
    EXPECT_FALSE(form->Timer1->Running());
    EXPECT_EQ(form->rMorvika->PrinterSetup->PrinterName(), QStringLiteral("Screen"));
}

// -1 is kept as its 32 bits, giving 4294967295 (2^32 - 1). Without an IMPRESSORA key no box is
// shown.
TEST_F(StartUp, NegativeTimeIsTheUnsignedIntervalOfTheSameBits)
{
    const auto form = Start(QStringLiteral("PATH=%1\nTIME=-1\n").arg(Spool()) + ValidPositions);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(form->Timer1->Interval(), 4294967295u);
    EXPECT_TRUE(form->Timer1->Running());
}

// With no system timers left, enabling the timer fails with a box. That failure also keeps the
// printer step from running.
TEST_F(StartUp, RefusedTimerKeepsTheIntervalButNeverTicks)
{
    TTimer::SystemTimersLeft = 0;
    const auto form = Start(QStringLiteral("PATH=%1\nTIME=500\nIMPRESSORA=Screen\n").arg(Spool()) + ValidPositions);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Not enough timers available."));
    EXPECT_EQ(form->Timer1->Interval(), 500u);
    EXPECT_FALSE(form->Timer1->Running());
    EXPECT_EQ(form->rMorvika->PrinterSetup->PrinterName(), QStringLiteral("Default"));
}

// A relative "PATH" names a folder below the directory the program was
// started in; the list ends on its absolute path, the text stays as written.
TEST_F(StartUp, RelativePathIsResolvedAgainstTheStartDirectory)
{
    // The folder is made below the start directory rather than the spool, so PATH can name it
    // relatively.
    QDir(StartupDirectory()).mkpath(QStringLiteral("relspool-test"));
    const auto form = Start(QStringLiteral("PATH=relspool-test\nTIME=1000\n") + ValidPositions);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(form->edtPath->Text(), QStringLiteral("relspool-test"));
    EXPECT_EQ(form->FileListBox1->Directory, QDir(StartupDirectory()).canonicalPath() + QStringLiteral("/relspool-test"));
    // Start-up entered the folder, so the saved directory is restored first and only then is the
    // folder removed.
    QDir::setCurrent(cwd_);
    QDir(StartupDirectory()).rmdir(QStringLiteral("relspool-test"));
}
