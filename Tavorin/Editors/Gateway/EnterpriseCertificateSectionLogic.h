#pragma once
// The logic of the connection editor's "服务器证书" section for an SSL-VPN gateway: checks the
// certificate the typed gateway presents and, when the system does not trust it, pins its
// public key into the draft once the user has compared the fingerprints elsewhere. It keeps
// nothing itself: the pin goes to the editor's draft and every failure to the editor's error
// line, both through the editor's binding. Main thread only.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Editors/Gateway/EnterpriseCertificateInspection.h"
#include "Platform/Async.h"
#include "clientcore/EnterpriseConfiguration.h"

namespace tavorin {

// What the section reads and writes of the editor it sits in.
class EnterprisePinBinding {
   public:
    virtual ~EnterprisePinBinding() = default;
    // The draft's pin ("sha256:" + 64 hex digits, or empty).
    virtual std::string serverPin() const = 0;
    // The editor's error line; none clears it.
    virtual void setError(std::optional<std::string> error) = 0;
    // The draft's pin, the editor's pin gateway and its trusted pin (the same pin), written as
    // one change so the editor reacts once, after all three hold.
    virtual void pin(const std::string& pin, const clientcore::EnterpriseGateway& gateway) = 0;
};

class EnterpriseCertificateSection final : public QObject {
    Q_OBJECT
   public:
    using Inspect = std::function<QCoro::Task<EnterpriseCertificateInspection>(clientcore::EnterpriseGateway,
                                                                               CancellationToken)>;

    EnterpriseCertificateSection(EnterprisePinBinding& editor, Inspect inspect, std::string host,
                                 QObject* parent = nullptr);
    // A check still running is cancelled; its late result writes nothing.
    ~EnterpriseCertificateSection() override;

    const std::string& host() const { return host_; }
    // Every edit of the gateway text forgets the shown certificate, even one that names the
    // same gateway.
    void setHost(std::string host);

    const std::optional<EnterpriseCertificateInspection>& inspection() const { return inspection_; }
    bool inspecting() const { return inspecting_; }
    bool independentlyVerified() const { return independentlyVerified_; }
    void setIndependentlyVerified(bool verified);
    // The check button: not while checking, nor for text that names no gateway.
    bool canInspect() const;
    // The draft carries a pin ("已配置固定公钥").
    bool pinned() const { return !editor_.serverPin().empty(); }

    // Starts a check of the typed gateway, cancelling any earlier one.
    void inspect();
    // Forgets the shown certificate and cancels a running check; the editor's values stay.
    void reset();
    // Pins the shown certificate's key, or puts the refusal on the error line.
    void confirm();
    // The editor's draft changed under the section (its pin, say).
    void editorChanged();

   Q_SIGNALS:
    void changed();

   private:
    static QCoro::Task<void> runCheck(QPointer<EnterpriseCertificateSection> self, std::uint64_t run,
                                      clientcore::EnterpriseGateway gateway, CancellationToken token,
                                      Inspect inspect);

    EnterprisePinBinding& editor_;
    Inspect inspect_;
    std::string host_;
    std::optional<EnterpriseCertificateInspection> inspection_;
    bool inspecting_ = false;
    bool independentlyVerified_ = false;
    CancellationToken check_;
    std::uint64_t run_ = 0;  // the current check's number; a result of another is stale
};

}  // namespace tavorin
