#pragma once
// Hands calls from any thread to the thread of a Qt object, through its event loop. Calls
// still queued when the object is destroyed are dropped.
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace tavorin {

inline std::function<void(std::function<void()>)> queuedOn(QObject* context) {
    return [context](std::function<void()> call) {
        QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    };
}

}  // namespace tavorin
