#include "BoxWatcher.h"
#include "Exceptions.h"
#include "Forms.h"
#include "StartedForm.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

QList<QMessageBox*> VisibleBoxes()
{
    QList<QMessageBox*> open;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            open.append(box);
    return open;
}

// Runs the loop until done() holds or the limit has passed.
void RunLoopUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

} // namespace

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

// Dispatch hands the error to the default handler, which shows it while the
// call lasts, and the error goes no further: the caller goes on, and the
// next error that escapes a handler is shown again.
TEST(DefaultHandler, DispatchShowsTheErrorAndGoesOn)
{
    BoxWatcher watcher;
    const char* const messages[] = {"List index out of bounds (5)", "Not enough timers available"};
    for (const char* message : messages) {
        const size_t before = watcher.seen.size();
        EXPECT_NO_THROW(Application->Dispatch([&] { throw EStringListError(QString::fromUtf8(message)); }));
        ASSERT_EQ(watcher.seen.size(), before + 1) << message;
        EXPECT_TRUE(watcher.seen.back().text.startsWith(QString::fromUtf8(message)));
    }
    bool ran = false;
    EXPECT_NO_THROW(Application->Dispatch([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(watcher.seen.size(), 2u);
}

// While one error box is open, further errors open no box over it.
TEST(DefaultHandler, AtMostOneBoxAtATime)
{
    int shown = 0;
    int nestedWhileOpen = 0;
    int boxesAtOnce = 0;
    QTimer nested;
    nested.setInterval(5);
    QObject::connect(&nested, &QTimer::timeout, [&] {
        // A tick failing again while the first box is open.
        const bool open = VisibleBoxes().size() == 1;
        Application->ShowException(QStringLiteral("second"));
        nestedWhileOpen += open ? 1 : 0;
    });
    QTimer closer;
    closer.setInterval(60);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        const QList<QMessageBox*> open = VisibleBoxes();
        boxesAtOnce = std::max(boxesAtOnce, int(open.size()));
        for (QMessageBox* box : open) {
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
    EXPECT_EQ(boxesAtOnce, 1);
    // Failures did come while the box was open.
    EXPECT_GT(nestedWhileOpen, 0);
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
        const QList<QMessageBox*> open = VisibleBoxes();
        boxesAtOnce = std::max(boxesAtOnce, int(open.size()));
        if (open.isEmpty() || dispatched < 3)
            return;
        shown.append(open.first()->text());
        open.first()->button(QMessageBox::Ok)->click();
    });
    nested.start();
    closer.start();
    Application->Dispatch([] { throw EDeleteError(QStringLiteral("first")); });
    // The boxes that follow open from the loop.
    RunLoopUntil([&] { return shown.size() >= 3; });
    nested.stop();
    closer.stop();
    EXPECT_EQ(shown.join(u'|').toStdString(), "first.|refused a.|refused b.");
    EXPECT_EQ(boxesAtOnce, 1);
}

// Refusals that come while a box is open follow it one after another, not
// one inside the other: each box opens from the loop once the call that
// showed the box before it has returned, so a closed box is gone when the
// next opens and the stack stays as deep as for one box, however many follow.
TEST(DefaultHandler, EachBoxEndsItsCallBeforeTheNextOpens)
{
    constexpr int Refusals = 40;
    QStringList expected = {QStringLiteral("first.")};
    for (int i = 1; i <= Refusals; ++i)
        expected.append(QStringLiteral("refused %1.").arg(i));
    int queued = 0;
    QStringList shown;
    int mostBoxesAlive = 0;
    std::vector<quintptr> stackAtBox;
    QTimer nested;
    nested.setInterval(5);
    QObject::connect(&nested, &QTimer::timeout, [&] {
        while (queued < Refusals) {
            const int n = ++queued;
            Application->Dispatch([n] { throw EDeleteError(QStringLiteral("refused %1").arg(n)); });
        }
    });
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        const QList<QMessageBox*> open = VisibleBoxes();
        if (open.isEmpty() || queued < Refusals)
            return;
        int alive = 0;
        for (QWidget* w : QApplication::allWidgets())
            alive += qobject_cast<QMessageBox*>(w) ? 1 : 0;
        mostBoxesAlive = std::max(mostBoxesAlive, alive);
        const char here = 0;
        stackAtBox.push_back(reinterpret_cast<quintptr>(&here));
        shown.append(open.first()->text());
        open.first()->button(QMessageBox::Ok)->click();
    });
    nested.start();
    closer.start();
    Application->Dispatch([] { throw EDeleteError(QStringLiteral("first")); });
    const QStringList shownWhenTheCallReturned = shown;
    // While refusals wait for their boxes, another error is dropped as while
    // a box is open, and another refusal takes its place at the end.
    Application->Dispatch([] { throw EConvertError(QStringLiteral("dropped")); });
    Application->Dispatch([] { throw EDeleteError(QStringLiteral("last")); });
    expected.append(QStringLiteral("last."));
    RunLoopUntil([&] { return shown.size() >= expected.size(); });
    RunLoopUntil([] { return false; }, 100);
    nested.stop();
    closer.stop();

    EXPECT_EQ(shownWhenTheCallReturned.join(u'|').toStdString(), "first.");
    EXPECT_EQ(shown.join(u'|').toStdString(), expected.join(u'|').toStdString());
    EXPECT_EQ(mostBoxesAlive, 1);
    // The boxes after the first all open at one depth of the stack.
    ASSERT_EQ(stackAtBox.size(), size_t(expected.size()));
    const auto [low, high] = std::minmax_element(stackAtBox.begin() + 1, stackAtBox.end());
    EXPECT_LT(*high - *low, 1024u) << "the stack grew by " << (*high - *low) << " bytes over " << Refusals << " boxes";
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
