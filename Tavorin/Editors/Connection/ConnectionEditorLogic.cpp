/*
 * Holds the state behind the connection editor: the draft, the typed password or the saved node
 * whose secret is to be reused, and the record of which public key pin was accepted for which
 * gateway. Changes to the draft pass through `replaceDraft`, which lets `react` drop whatever no
 * longer fits and signals once the draft has settled. Switching protocol or taking over another
 * node resets the surrounding state before handing in the new draft, because `react` judges the
 * draft against that state. `save` checks the pin, the draft and the credentials in that order,
 * then awaits the save function, and asks to be dismissed only on success.
 */
#include "Editors/Connection/ConnectionEditorLogic.h"

#include <QPointer>
#include <algorithm>
#include <set>
#include <utility>

#include "Editors/Connection/SavedEndpointsIndex.h"
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "State/AppModel.h"
#include "clientcore/CredentialReuse.h"

namespace tavorin {

using clientcore::EnterpriseGateway;
using clientcore::NodeProfile;
using clientcore::ProxyKind;
using clientcore::Uuid;

namespace {

std::optional<EnterpriseGateway> parsedGateway(std::string_view text) {
    try {
        return EnterpriseGateway::parse(text);
    } catch (const clientcore::Error&) {
        return std::nullopt;
    }
}

std::optional<EnterpriseGateway> gatewayOf(const NodeProfile& node) {
    try {
        return EnterpriseGateway(node.host, node.port);
    } catch (const clientcore::Error&) {
        return std::nullopt;
    }
}

std::optional<std::string> pinOf(const NodeProfile& node) {
    return node.enterprise ? node.enterprise->serverPin : std::nullopt;
}

// The pointer leads into the given vector, so it must not outlive a change of that vector.
const NodeProfile* findNode(const std::vector<NodeProfile>& nodes, const Uuid& id) {
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const NodeProfile& n) { return n.id == id; });
    return found == nodes.end() ? nullptr : &*found;
}

}  // namespace

ConnectionEditorLogic::ConnectionEditorLogic(AppModel& model, bool locked,
                                             std::optional<NodeProfile> existing, QObject* parent,
                                             SaveNode save, SavedEndpointsIndex* endpoints)
    : QObject(parent),
      model_(model),
      save_(std::move(save)),
      existing_(std::move(existing)),
      draft_(existing_ ? ConnectionDraft::of(*existing_) : ConnectionDraft(ProxyKind::socks)),
      locked_(locked),
      endpointsIndex_(endpoints) {
    // Without a save function from the caller, the model does the saving.
    if (!save_) {
        save_ = [&model](NodeProfile node, std::optional<std::string> password, std::optional<Uuid> replacing,
                         std::optional<Uuid> source) {
            return model.saveNode(std::move(node), std::move(password), replacing, source);
        };
    }
    // The stored pin counts as accepted for the stored gateway, so editing a node does not ask for
    // its fingerprint again while both stay the same.
    if (existing_) {
        if (existing_->kind == ProxyKind::fortinet) pinGateway_ = gatewayOf(*existing_);
        trustedPin_ = pinOf(*existing_);
    }
    connect(&model_, &AppModel::snapshotChanged, this, [this] {
        // The index hands out positions in the node list, which mean nothing once the list
        // changes. It is dropped before the signal, so that listeners asking for candidates get a
        // new one.
        endpoints_.reset();
        Q_EMIT stateChanged();
    });
}

// Built at first use and kept until the next snapshot. Its positions are used as indexes into
// `snapshot().nodes`, so it must be built from that same list.
const SavedEndpoints& ConnectionEditorLogic::savedEndpoints() const {
    if (!endpoints_) {
        const auto nodes = model_.sharedNodes();
        endpoints_ =
            endpointsIndex_ ? endpointsIndex_->of(nodes) : std::make_shared<const SavedEndpoints>(nodes);
    }
    return *endpoints_;
}

std::string ConnectionEditorLogic::title() const { return localized(existing_ ? "编辑连接" : "连接配置"); }

bool ConnectionEditorLogic::subscriptionManaged() const {
    if (!existing_) return false;
    for (const auto& subscription : model_.snapshot().subscriptions) {
        if (std::find(subscription.nodeIDs.begin(), subscription.nodeIDs.end(), existing_->id) !=
            subscription.nodeIDs.end())
            return true;
    }
    return false;
}

// SOCKS5 is the one kind that can go without a secret.
bool ConnectionEditorLogic::showsCredentialRows() const {
    return draft_.kind != ProxyKind::socks || draft_.authentication;
}

// Nothing while the draft cannot be saved yet. Outside SSL-VPN, a new node gets another random id
// at each call, so use the result to compare endpoints, not to identify the node.
std::optional<NodeProfile> ConnectionEditorLogic::converted() const {
    try {
        return draft_.profile(existing_);
    } catch (const clientcore::Error&) {
        return std::nullopt;
    }
}

// The saved nodes whose secret could be reused for the draft. The pointers lead into the current
// snapshot, so they are for immediate use and not for keeping.
std::vector<const NodeProfile*> ConnectionEditorLogic::credentialCandidates() const {
    std::vector<const NodeProfile*> candidates;
    if (!showsCredentialRows()) return candidates;
    const auto target = converted();
    if (!target) return candidates;
    // A node at another address never matches, so only the nodes at this one are tried.
    const auto& nodes = model_.snapshot().nodes;
    // The index narrows by host and port; `matchesEndpoint` then has the final say on each node.
    for (const std::size_t position : savedEndpoints().normalising(target->host, target->port)) {
        if (clientcore::CredentialReuse::matchesEndpoint(nodes[position], *target))
            candidates.push_back(&nodes[position]);
    }
    return candidates;
}

std::string ConnectionEditorLogic::secretPlaceholder() const {
    const bool uuid = draft_.kind == ProxyKind::vless || draft_.kind == ProxyKind::vmess;
    // The hint that an empty field keeps the secret is given only while the kind is still the
    // stored one, since `secretCanStay` refuses after a change of kind.
    if (existing_ && existing_->kind == draft_.kind)
        return localized(uuid ? "UUID（留空保留）" : "密码（留空保留）");
    return uuid ? std::string("UUID") : localized("密码");
}

std::vector<std::string> ConnectionEditorLogic::portChoices() const {
    // The draft's own port is included so that the picker can show it, and the set removes the
    // duplicate if it is a fixed choice. The order is that of text, not numbers: 1080, 443, 80,
    // 8388, 8443.
    std::set<std::string> choices{"443", "1080", "8388", "8443", "80", draft_.port};
    return {choices.begin(), choices.end()};
}

std::string ConnectionEditorLogic::portPickerValue() const {
    return customPort_ ? std::string(customPortValue) : draft_.port;
}

// The edit works on a copy, so that `replaceDraft` can compare old and new; an edit that changes
// nothing sends no signal.
void ConnectionEditorLogic::changeDraft(const std::function<void(ConnectionDraft&)>& edit) {
    ConnectionDraft next = draft_;
    edit(next);
    replaceDraft(std::move(next));
}

void ConnectionEditorLogic::confirmPin(const std::string& pin, const EnterpriseGateway& gateway) {
    ConnectionDraft next = draft_;
    next.serverPin = pin;
    // Set before the draft is replaced, because `react` compares them with it: if the draft
    // meanwhile names another gateway, the pin is removed again.
    pinGateway_ = gateway;
    trustedPin_ = pin;
    replaceDraft(std::move(next));
    // Needed even though `replaceDraft` signals: it returns silently when the same pin was already
    // in the draft, and then only the acceptance has changed.
    Q_EMIT stateChanged();
}

void ConnectionEditorLogic::replaceDraft(ConnectionDraft next) {
    if (next == draft_) return;
    // The reactions' own writes are a change of their own, reacted to in turn; that round
    // finds nothing more to do.
    for (;;) {
        const ConnectionDraft previous = std::exchange(draft_, std::move(next));
        const ConnectionDraft changed = draft_;
        react(previous);
        if (draft_ == changed) break;
        // Puts the draft back to its state before the reactions, so that the next round sees their
        // writes as the difference. After a new SSL-VPN gateway, round one clears the server name
        // and pin; round two compares equal gateways, finds no pin and ends the loop.
        next = std::exchange(draft_, changed);
    }
    Q_EMIT draftChanged();
    Q_EMIT stateChanged();
}

void ConnectionEditorLogic::react(const ConnectionDraft& previous) {
    // A chosen source is given up when its node is gone, when the draft no longer converts, or
    // when the two are no longer compatible.
    if (credentialSourceID_) {
        const NodeProfile* source = findNode(model_.snapshot().nodes, *credentialSourceID_);
        const auto target = converted();
        if (!source || !target || !clientcore::CredentialReuse::compatible(*source, *target))
            credentialSourceID_.reset();
    }
    if (draft_.kind != ProxyKind::fortinet) return;
    const auto gateway = parsedGateway(draft_.host);

    if (previous.kind == ProxyKind::fortinet) {
        const auto before = parsedGateway(previous.host);
        // Compares parsed gateways, not text, so another spelling of the same gateway keeps the
        // password. Going from a valid address to an unreadable one, or back, counts as a change;
        // two unreadable ones do not.
        if (before.has_value() != gateway.has_value() || (before && *before != *gateway)) {
            password_.clear();
            draft_.serverName.clear();
        }
    }
    // An accepted pin holds for one gateway. Once the address leaves it, pin, acceptance and
    // manual confirmation go together, since a leftover of one could vouch for the next gateway.
    if (pinGateway_ && (!gateway || *pinGateway_ != *gateway)) {
        draft_.serverPin.clear();
        pinGateway_.reset();
        trustedPin_.reset();
        manualPinVerified_ = false;
    }
    // A new pin is tied to the gateway of this moment, or to none if the address does not parse,
    // and needs its own confirmation.
    if (draft_.serverPin != previous.serverPin && !draft_.serverPin.empty()) {
        pinGateway_ = gateway;
        manualPinVerified_ = false;
        if (gateway) {
            const auto& nodes = model_.snapshot().nodes;
            // A pin already saved with an SSL-VPN node at the same host and port is accepted
            // without asking again.
            for (const std::size_t position : savedEndpoints().at(gateway->host(), gateway->port())) {
                const NodeProfile& node = nodes[position];
                if (node.kind == ProxyKind::fortinet && pinOf(node) == draft_.serverPin) {
                    trustedPin_ = draft_.serverPin;
                    break;
                }
            }
        }
    }
}

void ConnectionEditorLogic::setPassword(std::string password) {
    if (password == password_) return;
    password_ = std::move(password);
    // A typed password and a chosen source exclude each other; emptying the field later does not
    // bring the source back.
    if (!password_.empty()) credentialSourceID_.reset();
    Q_EMIT stateChanged();
}

void ConnectionEditorLogic::setError(std::optional<std::string> error) {
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT stateChanged();
}

void ConnectionEditorLogic::setManualPinVerified(bool verified) {
    if (verified == manualPinVerified_) return;
    manualPinVerified_ = verified;
    Q_EMIT stateChanged();
}

void ConnectionEditorLogic::choosePort(const std::string& value) {
    if (value == customPortValue) {
        // The port itself stays, so the free text field starts from the last value.
        customPort_ = true;
        Q_EMIT stateChanged();
        return;
    }
    customPort_ = false;
    changeDraft([&](ConnectionDraft& draft) { draft.port = value; });
    // Leaving the custom mode for the port that is already in the draft changes no draft, so the
    // signal has to come from here.
    Q_EMIT stateChanged();
}

void ConnectionEditorLogic::setLocked(bool locked) {
    if (locked == locked_) return;
    locked_ = locked;
    Q_EMIT lockedChanged();
}

void ConnectionEditorLogic::changeProtocol(ProxyKind kind) {
    if (kind == draft_.kind) return;
    ConnectionDraft next = draft_;
    // Must run before the resets below, because it still needs to know whether the port was typed.
    next.switchProtocol(kind, customPort_);
    // The state is reset first: the reactions see the draft with the state it comes with.
    password_.clear();
    credentialSourceID_.reset();
    trustedPin_.reset();
    pinGateway_.reset();
    manualPinVerified_ = false;
    customPort_ = false;
    error_.reset();
    replaceDraft(std::move(next));
    Q_EMIT stateChanged();
}

void ConnectionEditorLogic::selectCredential(const std::optional<Uuid>& id) {
    // Set before the draft changes, so that `react` can test the choice against the draft with the
    // new user name and withdraw it if they do not fit. Without an id only the choice is cleared,
    // and a typed password stays.
    credentialSourceID_ = id;
    if (id) {
        for (const NodeProfile* candidate : credentialCandidates()) {
            if (candidate->id != *id) continue;
            const std::string username = candidate->username.value_or(std::string());
            changeDraft([&](ConnectionDraft& draft) { draft.username = username; });
            password_.clear();
            break;
        }
    }
    Q_EMIT stateChanged();
}

void ConnectionEditorLogic::apply(const NodeProfile& node) { takeOver(node, ConnectionDraft::of(node)); }

void ConnectionEditorLogic::applyTemplate(const clientcore::ConnectionTemplate& chosen) {
    const NodeProfile node = chosen.profile(std::nullopt);
    ConnectionDraft draft = ConnectionDraft::of(node);
    // `of` derives authentication from the user name, which would switch it off for a template
    // that asks for authentication but names no user.
    draft.authentication = chosen.auth;
    takeOver(node, std::move(draft));
}

// Unlike a change of protocol, this accepts the pin the node brings, tied to the node's own
// gateway, so no confirmation is asked for it.
void ConnectionEditorLogic::takeOver(const NodeProfile& node, ConnectionDraft draft) {
    password_.clear();
    credentialSourceID_.reset();
    customPort_ = false;
    trustedPin_ = pinOf(node);
    pinGateway_ = node.kind == ProxyKind::fortinet ? gatewayOf(node) : std::nullopt;
    manualPinVerified_ = false;
    error_.reset();
    replaceDraft(std::move(draft));
    Q_EMIT stateChanged();
}

// Gives the text that blocks saving, or nothing. A pin passes if it belongs to the current gateway
// and was either accepted before or confirmed by hand; without a pin there is nothing to check.
std::optional<std::string> ConnectionEditorLogic::pinGateRefusal() const {
    if (draft_.kind != ProxyKind::fortinet || draft_.serverPin.empty()) return std::nullopt;
    const std::string refusal = localized("请先通过独立渠道核对公钥指纹，并确认后保存。");
    const auto gateway = parsedGateway(draft_.host);
    // A pin entered while the address was unreadable is tied to no gateway. Once the address
    // parses, it is refused until it is accepted for that gateway.
    if (gateway ? (!pinGateway_ || *pinGateway_ != *gateway) : pinGateway_.has_value()) return refusal;
    if (trustedPin_ && *trustedPin_ == draft_.serverPin) return std::nullopt;
    if (manualPinVerified_) return std::nullopt;
    return refusal;
}

// Decides whether an empty password field may mean "keep the stored one". A new node, or one whose
// kind has changed, has nothing to keep.
bool ConnectionEditorLogic::secretCanStay(const NodeProfile& node) const {
    if (!existing_ || existing_->kind != node.kind) return false;
    if (node.kind == ProxyKind::fortinet) return clientcore::CredentialReuse::compatible(*existing_, node);
    // The stored SOCKS5 secret belongs to the stored user name: another name, or newly
    // enabled authentication, needs its own password.
    if (node.kind == ProxyKind::socks && draft_.authentication) return existing_->username == node.username;
    return true;
}

QCoro::Task<bool> ConnectionEditorLogic::save() {
    if (locked_ || saving_) co_return false;
    if (const auto refusal = pinGateRefusal()) {
        setError(*refusal);
        co_return false;
    }
    NodeProfile node;
    try {
        node = draft_.profile(existing_);
    } catch (...) {
        setError(currentErrorText());
        co_return false;
    }
    if (node.kind == ProxyKind::socks && draft_.authentication && !node.username) {
        setError(localized("请填写认证用户名。"));
        co_return false;
    }
    const bool credentials = showsCredentialRows();
    // The secret must come from somewhere: typed, taken from a chosen node, or kept from the
    // stored one.
    if (credentials && password_.empty() && !credentialSourceID_ && !secretCanStay(node)) {
        setError(localized("新建或更换协议、网关及认证范围后，请重新填写密码或 UUID。"));
        co_return false;
    }
    // Two kinds of empty must stay apart: absent means nothing was typed and the chosen or stored
    // secret applies, while empty text is sent for a node without credential rows.
    std::optional<std::string> password;
    if (!credentials) {
        password = std::string();
    } else if (!password_.empty()) {
        password = password_;
    }
    // Without credential rows the node has no secret, so no source may be named.
    const std::optional<Uuid> source = credentials ? credentialSourceID_ : std::nullopt;
    // The editor can be destroyed while the save is pending, so after the await no member may be
    // touched until this pointer has been tested.
    const QPointer<ConnectionEditorLogic> self(this);
    const std::optional<Uuid> replacing = existing_ ? std::optional<Uuid>(existing_->id) : std::nullopt;
    // Makes a second call return at once while this one waits.
    saving_ = true;
    std::optional<std::string> failure;
    bool ended = false;  // the model went first: nothing to say
    try {
        co_await save_(std::move(node), std::move(password), replacing, source);
    } catch (const CancellationError&) {
        ended = true;
    } catch (...) {
        // Only noted here, because `setError` touches the object and has to wait for the test
        // below.
        failure = currentErrorText();
    }
    if (!self) co_return false;
    saving_ = false;
    if (ended) co_return false;
    // The password stays after a failure, so the user can try again without retyping it.
    if (failure) {
        setError(*failure);
        co_return false;
    }
    discardSecret();
    Q_EMIT dismissRequested();
    co_return true;
}

void ConnectionEditorLogic::discardSecret() {
    if (password_.empty()) return;
    // Overwritten before it is released, so the typed secret does not linger in freed memory.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    Q_EMIT stateChanged();
}

}  // namespace tavorin
