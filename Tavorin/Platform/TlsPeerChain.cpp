#include "Platform/TlsPeerChain.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tavorin {

namespace {

// The thread every read runs on, started with the first read and kept until the application
// ends: a read then costs no thread start, and nobody ever waits for a thread to end while
// the user looks on. Reads on it share nothing but the thread.
class ReadThread {
   public:
    // An object living on the thread, to post work to; reads still running when the
    // application ends are its children and go with it.
    static QObject* anchor() {
        const std::lock_guard guard(lock_);
        if (!thread_) {
            thread_ = new QThread;
            thread_->setObjectName(QStringLiteral("TLS peer chain"));
            anchor_ = new QObject;
            anchor_->moveToThread(thread_);
            thread_->start();
            qAddPostRoutine(&ReadThread::stop);
        }
        return anchor_;
    }

   private:
    static void stop() {
        const std::lock_guard guard(lock_);
        thread_->quit();
        thread_->wait();
        delete anchor_;
        delete thread_;
        anchor_ = nullptr;
        thread_ = nullptr;
    }

    static inline std::mutex lock_;
    static inline QThread* thread_ = nullptr;
    static inline QObject* anchor_ = nullptr;
};

class Read;

// What the handshake, the deadline and the canceller race to deliver. Only the first
// finish() counts; it ends the read on the read thread, which then resumes the waiting
// coroutine on its own thread, so the socket is gone before the result is used.
struct Outcome : std::enable_shared_from_this<Outcome> {
    std::mutex lock;
    bool finished = false;
    bool cancelled = false;
    std::optional<TlsPeerChain> chain;
    bool ended = false;
    std::coroutine_handle<> waiting;
    QObject* anchor = nullptr;
    QObject* resumeContext = nullptr;
    Read* read = nullptr;  // touched on the read thread only

    void finish(std::optional<TlsPeerChain> result, bool byCancellation) {
        {
            const std::lock_guard guard(lock);
            if (finished) return;
            finished = true;
            cancelled = byCancellation;
            chain = std::move(result);
        }
        // Queued even on the read thread, so the socket is never deleted inside its own signal.
        QMetaObject::invokeMethod(
            anchor, [self = shared_from_this()] { self->end(); }, Qt::QueuedConnection);
    }

    bool isFinished() {
        const std::lock_guard guard(lock);
        return finished;
    }

    void end();
};

// One handshake, on the read thread.
class Read final : public QObject {
   public:
    Read(Outcome& outcome, const QString& host, std::uint16_t port, const TlsPeerChainSettings& settings,
         QObject* parent)
        : QObject(parent), socket_(this), deadline_(this) {
        socket_.setProxy(QNetworkProxy::NoProxy);
        QSslConfiguration configuration = settings.trust.value_or(QSslConfiguration::defaultConfiguration());
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket_.setSslConfiguration(configuration);
        // The verdict is noted and the handshake goes on: an untrusted chain is still read.
        connect(&socket_, &QSslSocket::sslErrors, this, [this](const QList<QSslError>&) {
            verified_ = false;
            socket_.ignoreSslErrors();
        });
        connect(&socket_, &QSslSocket::encrypted, this, [this, &outcome] {
            TlsPeerChain chain;
            for (const QSslCertificate& certificate : socket_.peerCertificateChain())
                chain.certificates.push_back(certificate.toDer());
            chain.trusted = verified_;
            socket_.abort();  // before the first byte of application data
            outcome.finish(std::move(chain), false);
        });
        connect(&socket_, &QAbstractSocket::errorOccurred, this,
                [&outcome] { outcome.finish(std::nullopt, false); });
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [&outcome] { outcome.finish(std::nullopt, false); });
        deadline_.start(settings.deadline);
        socket_.connectToHostEncrypted(host, port, host);
    }

   private:
    QSslSocket socket_;
    QTimer deadline_;
    bool verified_ = true;
};

void Outcome::end() {
    delete read;
    read = nullptr;
    std::coroutine_handle<> resumed;
    {
        const std::lock_guard guard(lock);
        ended = true;
        resumed = waiting;
    }
    if (resumed)
        QMetaObject::invokeMethod(
            resumeContext, [resumed] { resumed.resume(); }, Qt::QueuedConnection);
}

// Waits for the end of the read, unless it has come already.
struct ReadEnd {
    Outcome* outcome;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) const {
        const std::lock_guard guard(outcome->lock);
        if (outcome->ended) return false;
        outcome->waiting = handle;
        return true;
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<TlsPeerChain> readTlsPeerChain(QString host, std::uint16_t port, TlsPeerChainSettings settings,
                                           CancellationToken token) {
    token.throwIfCancelled();
    auto outcome = std::make_shared<Outcome>();
    outcome->anchor = ReadThread::anchor();
    QObject resumeContext;
    outcome->resumeContext = &resumeContext;
    {
        const CancellationObservation observation =
            token.onCancel([outcome] { outcome->finish(std::nullopt, true); });
        QMetaObject::invokeMethod(
            outcome->anchor,
            [outcome, host = std::move(host), port, settings = std::move(settings)] {
                // Ended before the thread came to it: the end is already on its way.
                if (outcome->isFinished()) return;
                outcome->read = new Read(*outcome, host, port, settings, outcome->anchor);
            },
            Qt::QueuedConnection);
        co_await ReadEnd{outcome.get()};
    }
    if (outcome->cancelled) throw CancellationError();
    if (!outcome->chain) throw TlsPeerChainError();
    co_return std::move(*outcome->chain);
}

}  // namespace tavorin
