#pragma once
// tavorin-tunneld's whole logic: the socket, each uid's configurations, one tunnel process per
// running configuration, the provider message relay, on-demand starts and the status fan-out.
#include <sys/types.h>

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ClientConnection.h"
#include "ConfigurationFiles.h"
#include "NetworkPathSource.h"
#include "ServiceSettings.h"
#include "TunnelRun.h"
#include "Wire/Records.h"

namespace tavorin::daemon {

class TunnelService final : public QObject {
    Q_OBJECT
   public:
    TunnelService(ServiceSettings settings, NetworkPathSource& path);
    ~TunnelService() override;

    // Loads the saved configurations (all disconnected) and listens. False when the socket
    // cannot be made; the reason is logged.
    bool start();
    // Takes no more clients or starts, stops every tunnel (each ends its engine cleanly), and
    // emits stopped() once all have been reaped.
    void shutDown();

   Q_SIGNALS:
    void stopped();

   private:
    struct Entry;
    struct PendingReply {
        QPointer<ClientConnection> connection;
        std::uint64_t requestID = 0;
    };

    bool anyTunnelRuns() const;
    void accept();
    void handle(ClientConnection* connection, const wire::Frame& frame);
    void handleRequest(ClientConnection* connection, const wire::Frame& frame);
    void forget(ClientConnection* connection);

    void loadAll(ClientConnection* connection, std::uint64_t requestID);
    void save(ClientConnection* connection, const wire::Frame& frame);
    void startTunnel(ClientConnection* connection, Entry& entry, const wire::Frame& frame);
    void relayMessage(ClientConnection* connection, Entry& entry, const wire::Frame& frame);

    // Starts the tunnel of `entry` with its kept options; a failure becomes its last error.
    std::optional<wire::WireError> launch(Entry& entry, bool onDemand);
    void tunnelFrame(Entry& entry, const wire::Frame& frame);
    void tunnelFinished(const std::string& identifier);
    void setStatus(Entry& entry, TunnelStatus status);
    void broadcastStatus(const Entry& entry);
    void evaluateOnDemand();
    void evaluateOnDemand(Entry& entry);

    Entry* entryOf(uid_t uid, const std::string& identifier);
    wire::ConfigurationState stateOf(const Entry& entry) const;
    void reply(ClientConnection* connection, std::uint64_t requestID, const clientcore::json::Json& payload);
    void replyError(ClientConnection* connection, std::uint64_t requestID, std::string_view code,
                    std::string_view detail = {});

    ServiceSettings settings_;
    NetworkPathSource& path_;
    ConfigurationFiles files_;
    HangUpWatch hangUps_;
    QLocalServer server_;
    std::map<std::string, std::unique_ptr<Entry>> entries_;  // by identifier; each knows its uid
    std::map<uid_t, std::shared_ptr<UidLoad>> loads_;
    bool shuttingDown_ = false;
};

}  // namespace tavorin::daemon
