#pragma once
// One run of the tunnel for one configuration: the profile and secrets become the engine's
// configuration, the kcptun bridges and the engine start, and the provider messages are
// answered until the tunnel stops or the engine ends.
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>

#include "ControlApi.h"
#include "Engine.h"
#include "KcptunBridges.h"
#include "ProviderAnswers.h"
#include "SecretRedaction.h"
#include "SharedDirectory.h"
#include "Wire/TunnelProcess.h"

namespace tavorin::tunnel {

class TunnelSession : public QObject {
    Q_OBJECT
   public:
    struct Settings {
        QString engine;        // the service's engine path; empty: "sing-box" on PATH
        QString kcptunClient;  // empty: "kcptun-client" on PATH
        int directoryFd = -1;  // the shared directory, owned by the session from now on
        // The address the connectivity check fetches and the roots it trusts, in place of
        // the node's or the public check page (tests only).
        QUrl checkURL;
        QList<QSslCertificate> checkRoots;
    };

    explicit TunnelSession(Settings settings, QObject* parent = nullptr);
    ~TunnelSession() override;

    // Returns once the engine runs and answers its control API. Throws a clientcore::Error
    // (TunnelError, the profile's or the builder's) whose message is the disconnect error.
    QCoro::Task<void> start(wire::tunnelprocess::StartRequest request);
    QCoro::Task<std::optional<std::string>> answer(std::string request);
    QCoro::Task<void> stop();

   Q_SIGNALS:
    // The engine or a bridge ended by itself: the tunnel is down.
    void ended(QString reason);

   private:
    QCoro::Task<void> untilControlApiAnswers();
    CheckTarget checkTarget(const clientcore::ProfileSnapshot& snapshot, bool gateway) const;

    Settings settings_;
    SharedDirectory directory_;
    QTemporaryDir ruleSets_;
    std::shared_ptr<SecretRedaction> redaction_ = std::make_shared<SecretRedaction>();
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<KcptunBridges> bridges_;
    std::unique_ptr<ControlApi> api_;
    std::unique_ptr<ProviderAnswers> answers_;
    std::optional<QString> endReason_;
};

}  // namespace tavorin::tunnel
