#pragma once
// What the sheet "连接配置" / "编辑连接" does, without its widgets: the draft and the typed
// secret, the credential source, the pin trust of an SSL-VPN gateway, the reactions to every
// change of the draft, and Save through the application model. Main thread only.
//
// Every write of the draft goes through changeDraft (or confirmPin), which runs the reactions
// once per change with the draft before and after it; a batch of writes is one change.
#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Editors/Connection/ConnectionDraft.h"
#include "Editors/Connection/SavedEndpoints.h"
#include "clientcore/ConnectionTemplate.h"
#include "clientcore/EnterpriseConfiguration.h"
#include "clientcore/Models.h"

namespace tavorin {

class AppModel;
class SavedEndpointsIndex;

class ConnectionEditorLogic final : public QObject {
    Q_OBJECT

   public:
    // AppModel::saveNode's four arguments; tests record them on their way to the model.
    using SaveNode = std::function<QCoro::Task<void>(
        clientcore::NodeProfile node, std::optional<std::string> password,
        std::optional<clientcore::Uuid> replacing, std::optional<clientcore::Uuid> credentialSourceID)>;

    // `existing`: the node to edit, absent for a new connection. `save` defaults to the
    // model's saveNode. `endpoints`: the index kept with the model (it must outlive the
    // editor); without one the editor indexes the nodes itself when it first needs them.
    ConnectionEditorLogic(AppModel& model, bool locked, std::optional<clientcore::NodeProfile> existing,
                          QObject* parent = nullptr, SaveNode save = {},
                          SavedEndpointsIndex* endpoints = nullptr);

    AppModel& model() const { return model_; }
    const std::optional<clientcore::NodeProfile>& existing() const { return existing_; }
    const ConnectionDraft& draft() const { return draft_; }
    const std::string& password() const { return password_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<clientcore::Uuid>& credentialSourceID() const { return credentialSourceID_; }
    const std::optional<clientcore::EnterpriseGateway>& pinGateway() const { return pinGateway_; }
    const std::optional<std::string>& trustedPin() const { return trustedPin_; }
    bool manualPinVerified() const { return manualPinVerified_; }
    bool customPort() const { return customPort_; }
    bool locked() const { return locked_; }
    // The saved nodes by address, for the advanced settings' peers.
    const SavedEndpoints& savedEndpoints() const;

    std::string title() const;
    bool subscriptionManaged() const;
    // Not SOCKS5 without authentication.
    bool showsCredentialRows() const;
    // Saved nodes, in profile order, at the converted draft's endpoint.
    std::vector<const clientcore::NodeProfile*> credentialCandidates() const;
    std::string secretPlaceholder() const;
    // The fixed port texts and the current one, sorted as text; the view adds "自定义端口".
    std::vector<std::string> portChoices() const;
    static constexpr std::string_view customPortValue = "custom";
    // customPortValue while the port is typed, else the port text.
    std::string portPickerValue() const;

    // One change of the draft; `edit` may write any number of fields.
    void changeDraft(const std::function<void(ConnectionDraft&)>& edit);
    // The certificate section's confirmation: the draft's pin, the pin gateway and the trusted
    // pin, written together as one change.
    void confirmPin(const std::string& pin, const clientcore::EnterpriseGateway& gateway);
    void setPassword(std::string password);
    void setError(std::optional<std::string> error);
    void setManualPinVerified(bool verified);
    // A port entry, or customPortValue.
    void choosePort(const std::string& value);
    void setLocked(bool locked);

    void changeProtocol(clientcore::ProxyKind kind);
    void selectCredential(const std::optional<clientcore::Uuid>& id);
    // Starts over from a saved node, or from a template (without a user name).
    void apply(const clientcore::NodeProfile& node);
    void applyTemplate(const clientcore::ConnectionTemplate& chosen);
    // Checks, converts and saves; true once the node is saved (the sheet then closes). A
    // second press while a save runs does nothing.
    QCoro::Task<bool> save();
    bool saving() const { return saving_; }
    // The sheet closed: the typed secret goes.
    void discardSecret();

   Q_SIGNALS:
    // Every redraw: the draft, and separately everything else the form shows.
    void draftChanged();
    void stateChanged();
    void lockedChanged();
    void dismissRequested();

   private:
    void replaceDraft(ConnectionDraft next);
    void takeOver(const clientcore::NodeProfile& node, ConnectionDraft draft);
    void react(const ConnectionDraft& previous);
    std::optional<clientcore::NodeProfile> converted() const;
    bool secretCanStay(const clientcore::NodeProfile& node) const;
    std::optional<std::string> pinGateRefusal() const;

    AppModel& model_;
    SaveNode save_;
    std::optional<clientcore::NodeProfile> existing_;
    ConnectionDraft draft_;
    std::string password_;
    std::optional<std::string> error_;
    bool customPort_ = false;
    std::optional<clientcore::Uuid> credentialSourceID_;
    std::optional<clientcore::EnterpriseGateway> pinGateway_;
    std::optional<std::string> trustedPin_;
    bool manualPinVerified_ = false;
    bool locked_;
    bool saving_ = false;
    SavedEndpointsIndex* endpointsIndex_;
    mutable std::shared_ptr<const SavedEndpoints> endpoints_;  // dropped at each profile change
};

}  // namespace tavorin
