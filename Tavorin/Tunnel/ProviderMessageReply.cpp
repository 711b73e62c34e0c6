/*
 * Brings work to the thread of the Qt application object, queued from other threads, so their
 * callers do not wait for it.
 */
#include "Tunnel/ProviderMessageReply.h"

#include <QCoreApplication>
#include <QThread>

namespace tavorin {

void runOnMainThread(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is no event loop to queue on, so the work runs here.
    if (!application || QThread::currentThread() == application->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

ProviderMessageReply::Continuation onMainThread(ProviderMessageReply::Continuation outcome) {
    return [outcome = std::move(outcome)](std::optional<QByteArray> value) {
        runOnMainThread([outcome, value = std::move(value)] { outcome(value); });
    };
}

}  // namespace tavorin
