/*
 * Talks HTTP to the engine's control API in two ways. One-off calls are coroutines that share one
 * request builder and suspend until their reply has finished. The traffic stream is a single
 * long-lived reply whose bytes are cut into lines, each readable line replacing the current rates.
 * When that stream ends, the rates go back to zero and a one-shot timer opens it again.
 */
#include "ControlApi.h"

#include <QCoroNetworkReply>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>
#include <memory>

#include "clientcore/support/Json.h"

namespace tavorin::tunnel {

namespace {

using namespace std::chrono_literals;

// Qt forbids deleting a reply in a slot of its finished signal, where a waiting coroutine may
// resume, so the deletion is left to the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, ReplyDeleter>;

int statusOf(QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

}  // namespace

ControlApi::ControlApi(std::uint16_t port, QString secret, QObject* parent)
    : QObject(parent), port_(port), authorization_("Bearer " + secret.toUtf8()) {
    // The engine is on loopback: no proxy of the environment may stand in between.
    network_.setProxy(QNetworkProxy::NoProxy);
    // A redirect comes back as its own 3xx status, so the bearer header is not sent on to another
    // address.
    network_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    reopen_.setSingleShot(true);
    reopen_.setInterval(1s);
    connect(&reopen_, &QTimer::timeout, this, &ControlApi::followTraffic);
}

ControlApi::~ControlApi() {
    if (traffic_) traffic_->abort();
}

// The path must already be percent-encoded, as strict parsing makes the URL invalid otherwise. A
// timeout of 0 turns the transfer limit off.
QNetworkRequest ControlApi::request(const QString& pathAndQuery, std::chrono::milliseconds timeout) const {
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port_) + pathAndQuery, QUrl::StrictMode));
    request.setRawHeader("Authorization", authorization_);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    return request;
}

QCoro::Task<std::optional<QByteArray>> ControlApi::get(QString pathAndQuery,
                                                       std::chrono::milliseconds timeout) {
    ReplyHandle reply(network_.get(request(pathAndQuery, timeout)));
    co_await qCoro(reply.get()).waitForFinished();
    const int status = statusOf(*reply);
    // With manual redirects a 302 finishes without an error, so the status is checked too.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) co_return std::nullopt;
    co_return reply->readAll();
}

QCoro::Task<int> ControlApi::put(QString path, QByteArray json, std::chrono::milliseconds timeout) {
    QNetworkRequest put = request(path, timeout);
    put.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    ReplyHandle reply(network_.put(put, json));
    co_await qCoro(reply.get()).waitForFinished();
    co_return statusOf(*reply);
}

void ControlApi::followTraffic() {
    // Cleared by itself once the ended reply is deleted, which comes before the timer fires; while
    // a stream is open, another call does nothing.
    if (traffic_) return;
    // No transfer time-out: the stream is meant to stay open.
    traffic_ = network_.get(request(QStringLiteral("/traffic"), 0ms));
    // A half line left by the last stream must not be joined to the first bytes of this one.
    trafficLines_ = LineSplitter();
    connect(traffic_, &QNetworkReply::readyRead, this, &ControlApi::takeTraffic);
    connect(traffic_, &QNetworkReply::finished, this, [this, reply = traffic_.data()] {
        reply->deleteLater();
        rates_ = TrafficSample();
        reopen_.start();
    });
}

void ControlApi::takeTraffic() {
    const QByteArray bytes = traffic_->readAll();
    for (const std::string& line :
         trafficLines_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        try {
            rates_ = readTraffic(line);
        } catch (const clientcore::json::JsonError&) {
            // A line that is not a sample is skipped; the next second brings another.
        }
    }
}

}  // namespace tavorin::tunnel
