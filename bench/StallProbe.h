#pragma once
// How long the main thread is held up: the longest turn of the event loop over a span, in
// wall time and in this thread's processor time (the work itself, without the time a loaded
// machine leaves the thread waiting).
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <chrono>

namespace benchprobe {

inline double milliseconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

inline double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Stall {
    double wall = 0;
    double processor = 0;
    void widen(const Stall& other) {
        wall = std::max(wall, other.wall);
        processor = std::max(processor, other.processor);
    }
};

// Times one piece of work done directly on the main thread.
template <typename Work>
Stall timed(Work&& work) {
    QElapsedTimer wall;
    wall.start();
    const double processor = threadMilliseconds();
    work();
    return {milliseconds(wall), threadMilliseconds() - processor};
}

// Runs the event loop for `span` and gives the longest turn of it (or `already`, if longer).
inline Stall longestStallWhileRunning(std::chrono::milliseconds span, Stall already) {
    Stall longest = already;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < span.count())
        longest.widen(timed([] { QApplication::processEvents(QEventLoop::AllEvents); }));
    return longest;
}

}  // namespace benchprobe
