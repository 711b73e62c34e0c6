#pragma once
// The tunnel system as the application sees it: this user's saved tunnel configurations, the
// session of each (status, start, stop, provider messages, last disconnect error) and one
// process-wide status notification source. Two implementations: TunnelServiceClient talks to
// tavorin-tunneld over its socket; FakeTunnelSystem runs in process on fake time for tests.
// Everything here lives on the main thread unless a comment says otherwise.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Records/TunnelRecords.h"
#include "clientcore/Errors.h"
#include "clientcore/Models.h"

namespace tavorin {

// A failure of the tunnel system: the save, load or start that failed, or why the tunnel
// ended. message() is the text shown to the user; it never holds a secret.
class TunnelSystemError : public clientcore::Error {
   public:
    enum class Case {
        serviceUnavailable,     // no service answers on the socket, or it is not ours
        serviceFailed,          // the service refused the request or broke the connection
        invalidConfiguration,   // a configuration the service cannot take
        configurationStale,     // saved or removed meanwhile by someone else; reload it
        configurationDisabled,  // start of a configuration that is not enabled
        sharedDirectoryRefused,
        tunnelFailed,            // the tunnel process refused to start or failed while running
        tunnelExited,            // the tunnel process ended without saying why (a crash)
        onDemandWithoutSecrets,  // started by an on-demand rule before any start from the app
        notConnected,            // a provider message while no tunnel runs
        outOfSpace,              // the service could not write: its disk or the user's quota is full
    };

    // `detail` (tunnelFailed only) is the tunnel's own reason, shown after the case's text.
    explicit TunnelSystemError(Case errorCase, std::string_view detail = {});
    Case errorCase() const noexcept { return case_; }

   private:
    Case case_;
};

// The session of one configuration object. Every configuration object has its own session
// object; sessions of objects of the same saved configuration report the same status.
class TunnelSession {
   public:
    // Called exactly once, with the reply datum or absent (no data, refused late, or the
    // session closed). The client calls it on the main thread; callers must not rely on it.
    using ReplyHandler = std::function<void(std::optional<QByteArray>)>;

    virtual ~TunnelSession() = default;

    // A cached read: already updated when the notification of its change is delivered.
    virtual TunnelStatus status() const = 0;
    // When the current connection was established; absent unless connected or reasserting.
    virtual std::optional<clientcore::Timestamp> connectedDate() const = 0;

    // Throws TunnelSystemError when the start is refused (not saved, disabled, no service);
    // otherwise returns once the start is requested. The status then moves on its own.
    virtual QCoro::Task<void> start(TunnelStartOptions options) = 0;
    // Asks the tunnel to stop; never fails (there is nothing to stop when not running).
    virtual void stop() = 0;
    // One provider message. Throws TunnelSystemError at once when it cannot be sent (not
    // connected to a running tunnel); otherwise `handler` runs exactly once later. When the
    // tunnel or the connection to the service ends, every pending handler gets absent.
    virtual void sendProviderMessage(const QByteArray& message, ReplyHandler handler) = 0;
    // Why the last connection ended, or absent when it ended normally or never ran.
    virtual QCoro::Task<std::optional<TunnelSystemError>> fetchLastDisconnectError() = 0;
};

// One configuration object, the application's copy of a saved configuration (or of a new
// one). Change the fields (TunnelConfigurationFields), then save() and reload() through the
// system.
class TunnelConfiguration : public TunnelConfigurationFields {
   public:
    TunnelConfiguration(std::string identifier, std::shared_ptr<TunnelSession> connection)
        : identifier_(std::move(identifier)), connection_(std::move(connection)) {}

    // Upper-case UUID text given by the first save; empty before.
    const std::string& identifier() const { return identifier_; }
    TunnelSession& connection() const { return *connection_; }

    // For implementations: the first save names the configuration.
    void assignIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

   private:
    std::string identifier_;
    std::shared_ptr<TunnelSession> connection_;
};

using TunnelConfigurationList = std::vector<std::shared_ptr<TunnelConfiguration>>;

class TunnelSystem : public QObject {
    Q_OBJECT
   public:
    ~TunnelSystem() override = default;

    // This application's configurations of this user, each call new objects. Throws
    // TunnelSystemError.
    virtual QCoro::Task<TunnelConfigurationList> loadAll() = 0;
    // A new configuration object that is not saved yet; its session reports `invalid`.
    virtual std::shared_ptr<TunnelConfiguration> makeConfiguration() = 0;
    // Stores the object's fields (a new one gets its identifier). Throws TunnelSystemError.
    virtual QCoro::Task<void> save(std::shared_ptr<TunnelConfiguration> configuration) = 0;
    // Replaces the object's fields with the stored ones. Throws TunnelSystemError.
    virtual QCoro::Task<void> reload(std::shared_ptr<TunnelConfiguration> configuration) = 0;
    // Whether the system that runs the tunnels answers now (the service's handshake).
    virtual QCoro::Task<bool> serviceAnswers() = 0;

    // Resolves once every request sent so far, and any request that answers send in turn,
    // has its answer (provider messages aside). A process about to end waits for it, so that
    // a stop it asked for is not lost.
    virtual QCoro::Task<void> requestsAnswered() { co_return; }

    // The process-wide system: the service client unless replaced.
    static TunnelSystem& shared();
    // For tests and for the application's start-up: replaces it (nullptr: back to the client).
    static void setShared(std::shared_ptr<TunnelSystem> system);

   Q_SIGNALS:
    // The status of `session` changed (its status() already tells the new one). Emitted on
    // the main thread for every live session object of the changed configuration.
    void statusDidChange(tavorin::TunnelSession* session);
};

}  // namespace tavorin
