#include "BoxWatcher.h"
#include "Exceptions.h"
#include "Forms.h"
#include "StartedForm.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <gtest/gtest.h>

TEST(ApplicationTitle, FileNameCutAtFirstDotFirstCharacterKept)
{
    const struct {
        const char* exe;
        const char* title;
    } cases[] = {
        {"/opt/cards/MORVIKA", "Morvika"},
        {"/opt/cards/morvika", "morvika"},
        {"/opt/cards/MORVIKA.EXE", "Morvika"},
        {"/apps.old/Spool.new.bin", "Spool"},
        {"/x/mOrViKa", "morvika"},
        {"/x/A", "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationTitle(QString::fromUtf8(c.exe)), QString::fromUtf8(c.title)) << c.exe;
}

TEST(DefaultHandler, AppendsAPeriodOnlyAfterCharactersAbovePeriod)
{
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"List index out of bounds (7)", "List index out of bounds (7)"},
        {"Not enough timers available", "Not enough timers available."},
        {"File not found", "File not found."},
        {"Ends in 9", "Ends in 9."},
        {"Already.", "Already."},
        {"Careful!", "Careful!"},
        {"Quoted \"x\"", "Quoted \"x\""},
        {"Trailing blank ", "Trailing blank "},
        {"", ""},
        {"Impressão", "Impressão."},
    };
    for (const auto& c : cases) {
        BoxWatcher watcher;
        try {
            throw EConvertError(QString::fromUtf8(c.message));
        } catch (...) {
            Application->HandleException();
        }
        ASSERT_EQ(watcher.seen.size(), 1u) << c.message;
        EXPECT_EQ(watcher.seen[0].text, QString::fromUtf8(c.shown));
        EXPECT_EQ(watcher.seen[0].caption, Application->Title());
        EXPECT_EQ(watcher.seen[0].icon, QMessageBox::Critical);
    }
}

// Messages carry setting values, file names and print server texts: the box
// shows them as they are, whatever they hold.
TEST(DefaultHandler, ShowsTheMessageAsItIs)
{
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"'<b>5' is not a valid floating point value", "'<b>5' is not a valid floating point value."},
        {"Cannot open file \"/spool/a<i>x.car\". Resource temporarily unavailable",
         "Cannot open file \"/spool/a<i>x.car\". Resource temporarily unavailable."},
        {"x &lt; y &amp; z", "x &lt; y &amp; z."},
        {"<p>Unauthorized</p>", "<p>Unauthorized</p>."},
        {"first\rsecond", "first\nsecond."},
        {"first\r\nsecond", "first\nsecond."},
    };
    for (const auto& c : cases) {
        BoxWatcher watcher;
        Application->Dispatch([&] { throw EConvertError(QString::fromUtf8(c.message)); });
        ASSERT_EQ(watcher.seen.size(), 1u) << c.message;
        EXPECT_EQ(watcher.seen[0].text, QString::fromUtf8(c.shown));
    }
}

TEST(DefaultHandler, DispatchShowsTheErrorAndGoesOn)
{
    BoxWatcher watcher;
    bool after = false;
    Application->Dispatch([] { throw EStringListError(QStringLiteral("List index out of bounds (5)")); });
    after = true;
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].text, QStringLiteral("List index out of bounds (5)"));
    EXPECT_TRUE(after);
}

// While one error box is open, further errors open no box over it.
TEST(DefaultHandler, AtMostOneBoxAtATime)
{
    int shown = 0;
    QTimer nested;
    nested.setInterval(5);
    QObject::connect(&nested, &QTimer::timeout, [&] {
        // A tick failing again while the first box is open.
        Application->ShowException(QStringLiteral("second"));
    });
    QTimer closer;
    closer.setInterval(60);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                ++shown;
                box->button(QMessageBox::Ok)->click();
            }
    });
    nested.start();
    closer.start();
    Application->ShowException(QStringLiteral("first"));
    nested.stop();
    closer.stop();
    EXPECT_EQ(shown, 1);
}

// A refusal to delete a printed card is shown once and never again by a
// later tick, so one that comes while a box is open waits for it: each is
// shown after it, one box at a time, in the order they came. Other errors
// that come meanwhile are dropped (a later tick shows them again).
TEST(DefaultHandler, RefusalsWhileABoxIsOpenAreEachShownAfterIt)
{
    QStringList shown;
    int boxesAtOnce = 0;
    int dispatched = 0;
    QTimer nested;
    nested.setInterval(5);
    QObject::connect(&nested, &QTimer::timeout, [&] {
        switch (dispatched++) {
        case 0: Application->Dispatch([] { throw EDeleteError(QStringLiteral("refused a")); }); break;
        case 1: Application->Dispatch([] { throw EConvertError(QStringLiteral("other")); }); break;
        case 2: Application->Dispatch([] { throw EDeleteError(QStringLiteral("refused b")); }); break;
        default: break;
        }
    });
    QTimer closer;
    closer.setInterval(60);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QList<QMessageBox*> open;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                open.append(box);
        boxesAtOnce = std::max(boxesAtOnce, int(open.size()));
        if (open.isEmpty() || dispatched < 3)
            return;
        shown.append(open.first()->text());
        open.first()->button(QMessageBox::Ok)->click();
    });
    nested.start();
    closer.start();
    Application->Dispatch([] { throw EDeleteError(QStringLiteral("first")); });
    nested.stop();
    closer.stop();
    EXPECT_EQ(shown, QStringList({"first.", "refused a.", "refused b."}));
    EXPECT_EQ(boxesAtOnce, 1);
}

// The start-up show state: a normal start shows the main window, a
// maximised one shows it maximised, a minimised one shows nothing until the
// user restores the application; the next tick then hides the window.
TEST(ShowState, EachStartShowsTheMainWindowAsAsked)
{
    const struct {
        TShowState state;
        bool visible;
        bool maximized;
    } cases[] = {
        {TShowState::Normal, true, false},
        {TShowState::Maximized, true, true},
        {TShowState::MinimizedNoActivate, false, false},
    };
    for (const auto& c : cases) {
        const auto form = StartForm(QStringLiteral("PATH=\nTIME=0\n") + DesignPositions());
        ASSERT_TRUE(form);
        Application->ShowState = c.state;
        Application->ShowMainForm(form.get());
        EXPECT_EQ(form->Visible(), c.visible) << int(c.state);
        EXPECT_EQ(form->Window()->isMaximized(), c.maximized) << int(c.state);
        EXPECT_EQ(Application->Minimized(), c.state == TShowState::MinimizedNoActivate);

        // A tick leaves a minimised start as it is.
        form->Timer1Timer(form->Timer1);
        EXPECT_FALSE(form->Visible());
        EXPECT_EQ(Application->Minimized(), c.state == TShowState::MinimizedNoActivate);

        Application->Restore();
        EXPECT_FALSE(Application->Minimized());
        if (c.state == TShowState::MinimizedNoActivate) {
            EXPECT_TRUE(form->Visible());
            EXPECT_FALSE(form->Window()->isMaximized());
            form->Timer1Timer(form->Timer1);
            EXPECT_FALSE(form->Visible());
        }
    }
    Application->ShowState = TShowState::Normal;
}
