#include "Platform/HttpsTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace tavorin {

namespace {

// Errors Qt reports for an HTTP status whose answer still arrived whole; every other error
// means the exchange itself broke.
bool isStatusError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return error == QNetworkReply::NoError || (code >= 200 && code < 300) ||
           error == QNetworkReply::ProtocolInvalidOperationError || (code >= 400 && code < 500);
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct HttpsTransfer::State {
    TransferSettings settings;
    CancellationToken token;
    // Resumptions and cancellations are queued on this object so the coroutine never runs
    // inside a signal of the reply it may destroy, nor on the cancelling thread.
    QObject context;
    QNetworkAccessManager* manager = nullptr;
    QNetworkReply* reply = nullptr;
    QTimer idleTimer;
    QTimer wholeTimer;
    bool timedOut = false;
    bool resumePosted = false;
    std::coroutine_handle<> waiting;
    CancellationObservation observation;

    explicit State(TransferSettings givenSettings, CancellationToken givenToken)
        : settings(std::move(givenSettings)),
          token(std::move(givenToken)),
          manager(new QNetworkAccessManager()) {
        manager->setCookieJar(nullptr);
        manager->setCache(nullptr);
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        idleTimer.setSingleShot(true);
        wholeTimer.setSingleShot(true);
        QObject::connect(&idleTimer, &QTimer::timeout, &context, [this] { timeOut(); });
        QObject::connect(&wholeTimer, &QTimer::timeout, &context, [this] { timeOut(); });
        observation = token.onCancel([this] {
            QMetaObject::invokeMethod(
                &context,
                [this] {
                    abortReply();
                    wake();
                },
                Qt::QueuedConnection);
        });
    }

    ~State() {
        observation.reset();  // no cancellation reaches us past this point
        dropReply();
        // Deferred: the manager may still be inside a signal emission on the stack.
        manager->deleteLater();
    }

    void timeOut() {
        timedOut = true;
        abortReply();
        wake();
    }

    void dropReply() {
        if (!reply) return;
        // Deleting ends the request and drops what Qt still queued for it (aborting instead
        // would race a status error already on its way). Safe: we never run inside its signals.
        QObject::disconnect(reply, nullptr, &context, nullptr);
        delete std::exchange(reply, nullptr);
    }

    // Aborting a finished reply would report a second error.
    void abortReply() {
        if (reply && !reply->isFinished()) reply->abort();
    }

    void progressed() {
        idleTimer.start(settings.idleTimeout);
        wake();
    }

    void wake() {
        if (!waiting || resumePosted) return;
        resumePosted = true;
        QMetaObject::invokeMethod(
            &context,
            [this] {
                resumePosted = false;
                if (auto handle = std::exchange(waiting, {})) handle.resume();
            },
            Qt::QueuedConnection);
    }

    // Suspends until something happened to the reply, a timer fired or the token was cancelled.
    auto nextEvent() {
        struct Awaiter {
            State& state;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { state.waiting = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

    // Cancellation wins over every other outcome; then the time limits.
    void throwIfEnded() const {
        token.throwIfCancelled();
        if (timedOut) throw TransferError(TransferError::Case::failed);
    }

    bool headArrived() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }

    void throwIfBroken() const {
        if (reply->isFinished() && !isStatusError(reply->error())) {
            throw TransferError(TransferError::Case::failed);
        }
    }
};

HttpsTransfer::HttpsTransfer(TransferSettings settings, CancellationToken token)
    : state_(std::make_unique<State>(std::move(settings), std::move(token))) {}

HttpsTransfer::~HttpsTransfer() = default;

QCoro::Task<ResponseHead> HttpsTransfer::send(QNetworkRequest request, QByteArray method, QByteArray body) {
    State& state = *state_;
    state.throwIfEnded();
    state.dropReply();

    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(0);  // our own timers decide
    if (state.settings.tls) request.setSslConfiguration(*state.settings.tls);

    const QUrl address = request.url();
    state.reply = body.isEmpty() && method == "GET" ? state.manager->get(request)
                                                    : state.manager->sendCustomRequest(request, method, body);
    // Bounded: Qt stops reading from the socket while this much waits unread.
    state.reply->setReadBufferSize(64 * 1024);
    QNetworkReply* reply = state.reply;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &state.context,
                     [&state] { state.progressed(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &state.context, [&state] { state.progressed(); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &state.context, [&state] { state.progressed(); });
    QObject::connect(reply, &QNetworkReply::finished, &state.context, [&state] { state.wake(); });
    state.idleTimer.start(state.settings.idleTimeout);
    if (!state.wholeTimer.isActive()) state.wholeTimer.start(state.settings.wholeTimeout);

    while (true) {
        state.throwIfEnded();
        if (state.headArrived()) break;
        state.throwIfBroken();
        if (reply->isFinished()) throw TransferError(TransferError::Case::failed);
        co_await state.nextEvent();
    }

    ResponseHead head;
    head.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) head.declaredLength = length.toLongLong();
    if (isRedirectStatus(head.status) && reply->hasRawHeader("Location")) {
        head.redirectTarget =
            address.resolved(QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode));
    }
    co_return head;
}

QCoro::Task<QByteArray> HttpsTransfer::readBody(std::int64_t maxBytes) {
    State& state = *state_;
    QByteArray buffer;
    if (!state.reply) co_return buffer;
    QNetworkReply* reply = state.reply;
    while (true) {
        state.throwIfEnded();
        while (reply->bytesAvailable() > 0) {
            // Read at most one byte past the limit: that byte alone proves the body too large.
            const std::int64_t room = std::max<std::int64_t>(maxBytes - buffer.size(), 0) + 1;
            buffer.append(reply->read(std::min<std::int64_t>(room, reply->bytesAvailable())));
            if (buffer.size() > maxBytes) throw TransferError(TransferError::Case::tooLarge);
            state.throwIfEnded();
        }
        state.throwIfBroken();
        if (reply->isFinished()) break;
        co_await state.nextEvent();
    }
    state.throwIfEnded();
    co_return buffer;
}

}  // namespace tavorin
