#pragma once
// The main thread's stalls as the user feels them: each turn of the event loop timed by wall
// clock and by the thread's own CPU time, and the loop run until it has come to rest.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <ctime>

namespace benchstalls {

inline double milliseconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

inline double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One stretch of main-thread work: its wall and CPU time.
struct Turn {
    QElapsedTimer wall;
    double cpuStart = threadCPUMilliseconds();
    Turn() { wall.start(); }
    double wallMilliseconds() const { return milliseconds(wall); }
    double cpuMilliseconds() const { return threadCPUMilliseconds() - cpuStart; }
};

struct Stalls {
    double wall = 0;
    double cpu = 0;
    void add(const Turn& turn) {
        wall = std::max(wall, turn.wallMilliseconds());
        cpu = std::max(cpu, turn.cpuMilliseconds());
    }
};

// Runs the event loop until it has been idle (no turn using 1 ms of CPU) for 100 ms, at
// least `span` in all and at most 5 s, recording each turn.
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

}  // namespace benchstalls
