#pragma once
// The engine has no kcptun plugin: for each kcptun node the tunnel runs Debian's kcptun client
// on a loopback port, with the node's options and key handed over through a pipe, and points
// the node's outbound at that port. The clients end with the tunnel.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

#include "EngineDocument.h"
#include "SecretRedaction.h"

namespace tavorin::tunnel {

class KcptunBridges : public QObject {
    Q_OBJECT
   public:
    static constexpr std::string_view executableName = "kcptun-client";

    // `program` empty: "kcptun-client" on PATH, found when the first bridge is needed.
    explicit KcptunBridges(QString program, QObject* parent = nullptr);
    ~KcptunBridges() override;

    // Starts a bridge for every kcptun node of `document`, waits until each listens and rewrites
    // the node's outbound. Adds each key to `redaction`. Throws TunnelError.
    QCoro::Task<void> start(EngineDocument& document, std::shared_ptr<SecretRedaction> redaction);
    QCoro::Task<void> stop();
    std::size_t count() const { return clients_.size(); }

   Q_SIGNALS:
    // A bridge ended while the tunnel ran.
    void exited(QString reason);

   private:
    QString locate() const;

    QString program_;
    std::vector<std::unique_ptr<QProcess>> clients_;
    bool stopping_ = false;
};

}  // namespace tavorin::tunnel
