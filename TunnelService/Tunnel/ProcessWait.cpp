#include "ProcessWait.h"

#include <QCoroSignal>
#include <QMetaObject>

namespace tavorin::tunnel {

namespace {

// Delivered from the event loop, never from inside the process's own signals: the waiting
// coroutine may destroy the process as soon as it resumes.
class StopNotice : public QObject {
    Q_OBJECT
   Q_SIGNALS:
    void stopped();
};

}  // namespace

QCoro::Task<bool> untilStopped(QProcess& process, std::chrono::milliseconds timeout) {
    if (process.state() == QProcess::NotRunning) co_return true;
    StopNotice notice;
    QObject::connect(&process, &QProcess::finished, &notice, &StopNotice::stopped, Qt::QueuedConnection);
    QObject::connect(&process, &QProcess::errorOccurred, &notice, [&notice](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            QMetaObject::invokeMethod(&notice, &StopNotice::stopped, Qt::QueuedConnection);
    });
    co_await qCoro(&notice, &StopNotice::stopped, timeout);
    co_return process.state() == QProcess::NotRunning;
}

}  // namespace tavorin::tunnel

#include "ProcessWait.moc"
