// TTimer: the polling timer. Interval is an unsigned 32-bit count of
// milliseconds; 0 never ticks. Ticks run through the application's default
// handler.
#pragma once

#include "Component.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <cstdint>

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);

    void SetProperty(const QString& name, const TPropValue& value) override;
    TNotifyEvent* Event(const QString& name) override;

    bool Enabled() const { return enabled_; }
    uint32_t Interval() const { return interval_; }
    // Assigning the value a property already has does nothing. A change
    // stops the timer and, when it is enabled with an interval other than 0
    // and a handler, starts it anew: the next tick comes one full interval
    // later. Raises EOutOfResources "Not enough timers available" when the
    // system gives no timer.
    void SetEnabled(bool enabled);
    void SetInterval(uint32_t interval);
    bool Running() const { return timer_.isActive(); }
    // Milliseconds until the next tick while running.
    qint64 RemainingTime() const { return due_.remainingTime(); }

    TNotifyEvent OnTimer;

    // How many more system timers the system will give; negative means no
    // limit. Only tests lower it, to reach the refusal that cannot be
    // provoked for real.
    static int SystemTimersLeft;

private:
    void UpdateTimer();
    void ArmNextStretch();
    void Expired();

    QTimer timer_;
    QDeadlineTimer due_;
    bool enabled_ = true;
    uint32_t interval_ = 1000;
};
