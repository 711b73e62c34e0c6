#pragma once
// Client of the engine's local control API on 127.0.0.1, every request carrying the run's
// secret as a bearer token. It also follows the traffic stream for the current rates.
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

#include "ControlApiReplies.h"
#include "SecretRedaction.h"

class QNetworkReply;

namespace tavorin::tunnel {

class ControlApi : public QObject {
   public:
    ControlApi(std::uint16_t port, QString secret, QObject* parent = nullptr);
    ~ControlApi() override;

    // The body of a 2xx answer, else absent (refused, failed, or no answer within `timeout`).
    QCoro::Task<std::optional<QByteArray>> get(QString pathAndQuery, std::chrono::milliseconds timeout);
    // The HTTP status of the answer, 0 when there was none.
    QCoro::Task<int> put(QString path, QByteArray json, std::chrono::milliseconds timeout);

    // Keeps GET /traffic open (reopened a second after it ends) for `rates()`.
    void followTraffic();
    // The last sample of the stream; zero while it has none.
    TrafficSample rates() const { return rates_; }

   private:
    QNetworkRequest request(const QString& pathAndQuery, std::chrono::milliseconds timeout) const;
    void takeTraffic();

    std::uint16_t port_;
    QByteArray authorization_;
    QNetworkAccessManager network_;
    QPointer<QNetworkReply> traffic_;
    LineSplitter trafficLines_;
    TrafficSample rates_;
    QTimer reopen_;
};

}  // namespace tavorin::tunnel
