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

inline double milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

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

// One stretch of main-thread work: its wall and processor time.
struct Turn {
    QElapsedTimer wall;
    double processorStart = threadMilliseconds();
    Turn() { wall.start(); }
    double wallMilliseconds() const { return milliseconds(wall); }
    double cpuMilliseconds() const { return threadMilliseconds() - processorStart; }
};

struct Stalls {
    double wall = 0;
    double cpu = 0;
    void add(const Turn& turn) {
        wall = std::max(wall, turn.wallMilliseconds());
        cpu = std::max(cpu, turn.cpuMilliseconds());
    }
};

// Runs the event loop until it has been idle (no turn using 1 ms of processor time) for
// 100 ms, at least `span` in all and at most 5 s, recording each turn.
inline void runUntilIdle(std::chrono::milliseconds span, Stalls& stalls) {
    QElapsedTimer total;
    total.start();
    QElapsedTimer idle;
    idle.start();
    while (total.elapsed() < 5'000) {
        const Turn turn;
        QApplication::processEvents(QEventLoop::AllEvents);
        stalls.add(turn);
        if (turn.cpuMilliseconds() >= 1) idle.restart();
        if (total.elapsed() >= span.count() && idle.elapsed() >= 100) return;
    }
}

}  // namespace benchprobe
