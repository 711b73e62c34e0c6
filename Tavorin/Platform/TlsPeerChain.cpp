#include "Platform/TlsPeerChain.h"

#include <QList>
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
#include <utility>

namespace tavorin {

namespace {

// What the handshake, the deadline and the canceller race to deliver. Only the first
// finish() counts; it also ends the worker's event loop.
struct Outcome {
    std::mutex lock;
    bool finished = false;
    bool cancelled = false;
    std::optional<TlsPeerChain> chain;
    QThread* worker = nullptr;  // set before anything can finish

    void finish(std::optional<TlsPeerChain> result, bool byCancellation) {
        {
            const std::lock_guard guard(lock);
            if (finished) return;
            finished = true;
            cancelled = byCancellation;
            chain = std::move(result);
        }
        // Thread-safe; a quit before the loop runs makes its exec() return at once.
        worker->quit();
    }

    bool isFinished() {
        const std::lock_guard guard(lock);
        return finished;
    }
};

class ReadThread final : public QThread {
public:
    ReadThread(std::shared_ptr<Outcome> outcome, QString host, std::uint16_t port, TlsPeerChainSettings settings)
        : outcome_(std::move(outcome)), host_(std::move(host)), port_(port), settings_(std::move(settings)) {}

protected:
    void run() override {
        QSslSocket socket;
        QTimer deadline;
        bool verified = true;
        socket.setProxy(QNetworkProxy::NoProxy);
        QSslConfiguration configuration = settings_.trust.value_or(QSslConfiguration::defaultConfiguration());
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket.setSslConfiguration(configuration);
        // The verdict is noted and the handshake goes on: an untrusted chain is still read.
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, &verified](const QList<QSslError>&) {
            verified = false;
            socket.ignoreSslErrors();
        });
        QObject::connect(&socket, &QSslSocket::encrypted, &socket, [this, &socket, &verified] {
            TlsPeerChain chain;
            for (const QSslCertificate& certificate : socket.peerCertificateChain())
                chain.certificates.push_back(certificate.toDer());
            chain.trusted = verified;
            socket.abort();  // before the first byte of application data
            outcome_->finish(std::move(chain), false);
        });
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket,
                         [this] { outcome_->finish(std::nullopt, false); });
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &deadline, [this] { outcome_->finish(std::nullopt, false); });
        if (outcome_->isFinished()) return;  // cancelled before the thread ran
        deadline.start(settings_.deadline);
        socket.connectToHostEncrypted(host_, port_, host_);
        exec();
        socket.abort();
    }

private:
    std::shared_ptr<Outcome> outcome_;
    QString host_;
    std::uint16_t port_;
    TlsPeerChainSettings settings_;
};

// Starts the worker and resumes the awaiting coroutine on its own thread once the worker
// has ended, so the socket is gone before the result is used.
struct WorkerEnd {
    QThread* worker;
    QObject* resumeContext;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        QObject::connect(worker, &QThread::finished, resumeContext, [waiting] { waiting.resume(); },
                         Qt::QueuedConnection);
        worker->start();
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<TlsPeerChain> readTlsPeerChain(QString host, std::uint16_t port, TlsPeerChainSettings settings,
                                           CancellationToken token) {
    token.throwIfCancelled();
    auto outcome = std::make_shared<Outcome>();
    ReadThread worker(outcome, std::move(host), port, std::move(settings));
    outcome->worker = &worker;
    QObject resumeContext;
    {
        const CancellationObservation observation =
            token.onCancel([outcome] { outcome->finish(std::nullopt, true); });
        WorkerEnd end{&worker, &resumeContext};
        co_await end;
    }
    worker.wait();
    if (outcome->cancelled) throw CancellationError();
    if (!outcome->chain) throw TlsPeerChainError();
    co_return std::move(*outcome->chain);
}

}  // namespace tavorin
