/*
 * Drives TTimer's periodic ticks with a single-shot QTimer aimed at a QDeadlineTimer due time.
 * Each property change goes through UpdateTimer, which stops the timer and arms it again. When the
 * timer fires, Expired either arms the next stretch of a long interval or, once the due time has
 * come, sets the next due time and runs OnTimer through Application->Dispatch if an application
 * exists.
 */
#include "ExtCtrls.h"

#include "Exceptions.h"
#include "Forms.h"

#include <algorithm>
#include <chrono>
#include <limits>

// -1 means no limit. A positive count drops by one for each start in UpdateTimer and rises by one
// for each stop there; 0 makes the next start raise EOutOfResources.
int TTimer::SystemTimersLeft = -1;

namespace {
// Qt's timers take int milliseconds; longer intervals are covered by
// re-arming against the due time.
constexpr qint64 LongestStretch = std::numeric_limits<int>::max();
} // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Expired(); });
}

void TTimer::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("Enabled"))
        SetEnabled(value.AsBoolean(name));
    else if (name == QLatin1String("Interval"))
        SetInterval(uint32_t(value.AsInteger(name)));
    else if (name == QLatin1String("Left") || name == QLatin1String("Top"))
        value.AsInteger(name); // place on the form designer only
    else
        UnknownProperty(this, name);
}

TNotifyEvent* TTimer::Event(const QString& name)
{
    return name == QLatin1String("OnTimer") ? &OnTimer : nullptr;
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    UpdateTimer();
}

void TTimer::SetInterval(uint32_t interval)
{
    if (interval == interval_)
        return;
    interval_ = interval;
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    // The stopped timer is given back before the checks below, so the count stays right even when
    // the timer is not started again.
    if (timer_.isActive()) {
        timer_.stop();
        if (SystemTimersLeft >= 0)
            ++SystemTimersLeft;
    }
    if (!enabled_ || interval_ == 0 || !OnTimer)
        return;
    if (SystemTimersLeft == 0)
        throw EOutOfResources(QStringLiteral("Not enough timers available"));
    due_ = QDeadlineTimer(std::chrono::milliseconds(interval_), Qt::PreciseTimer);
    ArmNextStretch();
    // If the timer is still inactive right after start, the system gave no timer.
    if (!timer_.isActive())
        throw EOutOfResources(QStringLiteral("Not enough timers available"));
    if (SystemTimersLeft > 0)
        --SystemTimersLeft;
}

void TTimer::ArmNextStretch()
{
    // A due time already past gives 0, so the timer fires at once. For example, an interval of
    // 3,000,000,000 ms is armed for 2147483647 ms first, and Expired arms the rest.
    const qint64 left = std::max<qint64>(0, due_.remainingTime());
    timer_.start(int(std::min(left, LongestStretch)));
}

void TTimer::Expired()
{
    // Woken before the due time: only one stretch of a long interval has ended.
    if (due_.remainingTime() > 0) {
        ArmNextStretch();
        return;
    }
    // Periodic: the next tick is due one interval after this one.
    due_ = QDeadlineTimer(std::chrono::milliseconds(interval_), Qt::PreciseTimer);
    // The next due time is set before the handler runs, so the period counts from this tick and
    // not from the handler's end.
    ArmNextStretch();
    if (Application)
        Application->Dispatch([this] { OnTimer(this); });
    else
        OnTimer(this);
}
