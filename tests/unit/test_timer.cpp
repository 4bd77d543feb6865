/*
 * Tests TTimer by driving the Qt event loop by hand. The fixture holds a disabled timer whose
 * OnTimer handler counts ticks; each test sets an interval, enables the timer and pumps events
 * through WaitUntil before it checks the count or the remaining time. Enabled() reports what was
 * asked for and Running() whether a timer is actually armed. The static SystemTimersLeft limits
 * how many timers can be armed, and TearDown resets it.
 */
#include "Exceptions.h"
#include "ExtCtrls.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs the event loop until the predicate holds or the limit passes.
bool WaitUntil(const std::function<bool()>& done, int limitMs)
{
    // Each pass runs a nested event loop for about 5 ms so that timer events can be delivered. The
    // predicate is checked once more at the end so the result is correct even when the limit ran
    // out.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

struct TimerFixture : ::testing::Test {
    TTimer timer{nullptr};
    int ticks = 0;
    void SetUp() override
    {
        // Disabled before the handler is set, so no tick can come before the counter is ready.
        timer.SetEnabled(false);
        timer.OnTimer = [this](TObject*) { ++ticks; };
    }
    // Puts the static back to -1 after each test, so a limit set by one test does not carry into
    // the next.
    void TearDown() override { TTimer::SystemTimersLeft = -1; }
};

} // namespace

TEST_F(TimerFixture, IntervalZeroNeverTicks)
{
    timer.SetInterval(0);
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    // An interval of 0 keeps the Enabled flag but arms nothing.
    EXPECT_FALSE(timer.Running());
}

TEST_F(TimerFixture, TicksPeriodically)
{
    timer.SetInterval(20);
    timer.SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return ticks >= 3; }, 5000));
}

// Stopping and starting again waits a full interval from the restart.
TEST_F(TimerFixture, RestartWaitsAFullInterval)
{
    timer.SetInterval(150);
    timer.SetEnabled(true);
    // About 100 of the 150 ms pass before the restart. A tick must still wait at least 145 ms
    // after the restart, which shows that the elapsed time was thrown away. The 5 ms gap allows
    // for timer slack.
    WaitUntil([] { return false; }, 100);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 1; }, 5000));
    EXPECT_GE(sinceRestart.elapsed(), 145);
}

TEST_F(TimerFixture, AssigningTheSameValueDoesNotRestart)
{
    timer.SetInterval(200);
    timer.SetEnabled(true);
    WaitUntil([] { return false; }, 60);
    const qint64 before = timer.RemainingTime();
    timer.SetInterval(200);
    timer.SetEnabled(true);
    // If the timer had been restarted, RemainingTime would have gone back up toward 200.
    EXPECT_LE(timer.RemainingTime(), before);
}

// Qt's own timers take int milliseconds; the whole unsigned range is armed.
TEST_F(TimerFixture, IntervalAboveInt32IsArmedForItsWholeLength)
{
    timer.SetInterval(4294967295u); // "TIME" of -1
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Running());
    // Within 10 seconds of the full 4294967295 ms, so the interval was not cut to the int range.
    EXPECT_GT(timer.RemainingTime(), qint64(4294967295u) - 10000);
    WaitUntil([] { return false; }, 50);
    EXPECT_EQ(ticks, 0);
}

TEST_F(TimerFixture, RefusedSystemTimerRaises)
{
    timer.SetInterval(100);
    TTimer::SystemTimersLeft = 0;
    try {
        timer.SetEnabled(true);
        FAIL() << "no error";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not enough timers available"));
    }
    // The refusal leaves Enabled true and only Running false.
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(timer.Running());
}
