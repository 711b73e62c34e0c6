#pragma once
// Waits in a nested event loop for the next emission of a one-argument signal, or `limit`.
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

namespace tavorin::tunnel::test {

template <typename Argument, typename Sender, typename Signal>
std::optional<Argument> nextEmission(Sender* sender, Signal signal, std::chrono::milliseconds limit) {
    QEventLoop loop;
    std::optional<Argument> value;
    const QMetaObject::Connection connection =
        QObject::connect(sender, signal, &loop, [&](const Argument& argument) {
            value = argument;
            loop.quit();
        });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return value;
}

}  // namespace tavorin::tunnel::test
