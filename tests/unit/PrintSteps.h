// Running a test's action as a chosen step of the next print begins.
#pragma once

#include "Printers.h"

#include <functional>

// Runs `action` once, as the given step of a print begins; the hook is
// removed again when this goes.
class OnStep {
public:
    OnStep(TPrintStep step, std::function<void()> action)
    {
        SetPrintStepHookForTesting([step, action, done = false](TPrintStep now) mutable {
            if (now == step && !done) {
                done = true;
                action();
            }
        });
    }
    ~OnStep() { SetPrintStepHookForTesting(nullptr); }
    OnStep(const OnStep&) = delete;
    OnStep& operator=(const OnStep&) = delete;
};
