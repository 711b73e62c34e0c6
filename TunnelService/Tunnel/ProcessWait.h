#pragma once
#include <QCoro/QCoroTask>
#include <QProcess>
#include <chrono>

namespace tavorin::tunnel {

// Resumes once `process` is no longer running (finished, crashed or never started), or after
// `timeout`; returns whether it stopped.
QCoro::Task<bool> untilStopped(QProcess& process, std::chrono::milliseconds timeout);

}  // namespace tavorin::tunnel
