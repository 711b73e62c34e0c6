#pragma once
// One HTTPS exchange on its own QNetworkAccessManager, made for a single download or service
// call and destroyed with it: no cookies, no cache, no redirect followed by Qt (the caller
// decides each hop), an idle and a whole-transfer time limit, a body bounded while it streams,
// and a cancellation token that aborts the running reply at once.
#include <QByteArray>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "Platform/Async.h"

namespace tavorin {

// A failed exchange. Carries no address, header or Qt error text: addresses may be secrets.
class TransferError : public std::exception {
   public:
    enum class Case {
        failed,    // no usable answer: transport, TLS, time-out, broken stream
        tooLarge,  // the body went past the caller's limit
    };
    explicit TransferError(Case errorCase) : case_(errorCase) {}
    Case errorCase() const noexcept { return case_; }
    const char* what() const noexcept override {
        return case_ == Case::failed ? "transfer failed" : "transfer too large";
    }

   private:
    Case case_;
};

struct TransferSettings {
    std::chrono::milliseconds idleTimeout{20'000};   // no progress for this long fails
    std::chrono::milliseconds wholeTimeout{30'000};  // from the first request to the end
    // Replaces the system's TLS settings; only tests set it (to trust their own CA).
    std::optional<QSslConfiguration> tls;
};

struct ResponseHead {
    int status = 0;
    std::optional<std::int64_t> declaredLength;  // Content-Length, when the answer has one
    // For 301, 302, 303, 307 and 308 with a Location header: that location resolved against
    // the request's address. Not followed; the caller decides.
    std::optional<QUrl> redirectTarget;
};

class HttpsTransfer {
   public:
    explicit HttpsTransfer(TransferSettings settings, CancellationToken token = {});
    ~HttpsTransfer();
    HttpsTransfer(const HttpsTransfer&) = delete;
    HttpsTransfer& operator=(const HttpsTransfer&) = delete;

    // Sends a request (ending any earlier reply of this transfer) and suspends until its head
    // arrives. The request's cookie and cache attributes are set to keep neither, the answer is
    // asked for in identity encoding so the bytes counted are the bytes that arrive, and
    // redirects are left to the caller. Throws TransferError(failed) or CancellationError.
    QCoro::Task<ResponseHead> send(QNetworkRequest request, QByteArray method = "GET", QByteArray body = {});

    // Reads the current reply's body to its end. One byte past `maxBytes` throws
    // TransferError(tooLarge) without reading on; also TransferError(failed), CancellationError.
    QCoro::Task<QByteArray> readBody(std::int64_t maxBytes);

   private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tavorin
