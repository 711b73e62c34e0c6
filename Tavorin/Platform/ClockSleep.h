#pragma once
// Waiting on a Clock from a coroutine, so that tests move the wait with FakeClock.
#include <QCoro/QCoroTask>

#include "Platform/Clock.h"

namespace tavorin {

// Resumes the awaiting coroutine `delay` from now, from the clock's call on its thread. A
// delay of zero or less does not wait at all.
QCoro::Task<void> sleepFor(Clock& clock, Clock::Duration delay);

}  // namespace tavorin
