/*
 * Turns button presses and sheet changes from the window into calls on the application model and
 * change signals. Setters for sheets and dialogs go through one compare-and-store helper, so a
 * signal goes out only on a real change and after the field holds its new value. Exceptions from
 * validation and deletion are caught here and become the model's error text, so they do not reach
 * the event loop. The privacy notice splits a connection attempt in two: accepting sets a flag,
 * and closing the sheet acts on it.
 */
#include "Shell/WindowRoot.h"

#include "Shell/ErrorText.h"
#include "Tunnel/VPNStatusPresentation.h"

namespace tavorin {

namespace {

// Compares before moving and returns true only when the field changed. Both parameters deduce the
// same type, so a setter must already hold the field's exact type, such as the full optional
// rather than a bare nullopt.
template <typename Value>
bool assign(Value& field, Value value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

}  // namespace

WindowRoot::WindowRoot(AccountStore& account, ClientFeatures& features, LaunchArguments arguments,
                       std::unique_ptr<AppModel> model, QObject* parent)
    : QObject(parent),
      account_(account),
      features_(features),
      arguments_(std::move(arguments)),
      model_(std::move(model)) {
    // locked() is computed from this ID alone, so its change signal is passed straight on. It can
    // fire while locked() stays true, when one ID replaces another.
    connect(model_.get(), &AppModel::updatingSubscriptionIDChanged, this, &WindowRoot::lockedChanged);
    const VPNStatusInputs idle;
    connection_.statusText = VPNStatusPresentation::statusText(idle);
    connection_.connectionDetail = VPNStatusPresentation::connectionDetail(idle);
}

std::optional<LatencyPill> WindowRoot::measuredLatency() const { return std::nullopt; }

void WindowRoot::pressPower() {
    switch (
        powerAction(connection_.active, Preferences::standard().integer(preferencekeys::privacyVersion))) {
        case PowerAction::disconnect:
            return;
        case PowerAction::showPrivacyNotice:
            setShowingPrivacy(true);
            return;
        case PowerAction::connect:
            beginConnection();
            return;
    }
}

void WindowRoot::beginConnection() {
    // Only a quiet update is cancelled; any other keeps running while the profile is validated.
    if (model_->updatingQuietly()) model_->cancelSubscriptionUpdate();
    try {
        model_->validateConnection();
    } catch (...) {
        model_->setError(currentErrorText());
        model_->refreshLogs();
        return;
    }
    model_->refreshLogs();
}

void WindowRoot::openFirstImport() {
    if (features_.subscriptions())
        setShowingSubscription(true);
    else
        setShowingImport(true);
}

void WindowRoot::recheck() {}

void WindowRoot::setShowingPrivacy(bool showing) {
    if (assign(showingPrivacy_, showing)) Q_EMIT showingPrivacyChanged();
}

void WindowRoot::privacyClosed() {
    setShowingPrivacy(false);
    if (!connectAfterPrivacy_) return;
    // Cleared before connecting, so one acceptance starts one attempt and a later close without
    // accepting starts none.
    connectAfterPrivacy_ = false;
    beginConnection();
}

WindowRoot::~WindowRoot() = default;

bool WindowRoot::locked() const { return model_->updatingSubscriptionID().has_value(); }

void WindowRoot::setShowingImport(bool showing) {
    if (assign(showingImport_, showing)) Q_EMIT showingImportChanged();
}

void WindowRoot::setShowingConnectionEditor(bool showing) {
    if (assign(showingConnectionEditor_, showing)) Q_EMIT showingConnectionEditorChanged();
}

void WindowRoot::setEditingNode(std::optional<clientcore::NodeProfile> node) {
    if (assign(editingNode_, std::move(node))) Q_EMIT editingNodeChanged();
}

void WindowRoot::setShowingSubscription(bool showing) {
    if (assign(showingSubscription_, showing)) Q_EMIT showingSubscriptionChanged();
}

void WindowRoot::setShowingNodes(bool showing) {
    if (assign(showingNodes_, showing)) Q_EMIT showingNodesChanged();
}

void WindowRoot::setAccountSubscription(std::optional<clientcore::SubscriptionProfile> subscription) {
    if (assign(accountSubscription_, std::move(subscription))) Q_EMIT accountSubscriptionChanged();
}

void WindowRoot::setDeletingSubscription(std::optional<clientcore::SubscriptionProfile> subscription) {
    if (assign(deletingSubscription_, std::move(subscription))) Q_EMIT deletingSubscriptionChanged();
}

void WindowRoot::confirmDeletion() {
    if (deletingSubscription_) {
        try {
            model_->deleteSubscription(deletingSubscription_->id);
        } catch (...) {
            model_->setError(currentErrorText());
        }
    }
    // Runs after a caught failure too, so the dialog closes either way. It must follow the
    // deletion, which reads the ID from this field.
    setDeletingSubscription(std::nullopt);
}

void WindowRoot::dismissError() { model_->setError(std::nullopt); }

std::int64_t WindowRoot::autoUpdateHours() const {
    return Preferences::standard().integer(preferencekeys::subscriptionAutoUpdateHours).value_or(24);
}

void WindowRoot::setAutoUpdateHours(std::int64_t hours) {
    Preferences& defaults = Preferences::standard();
    // The contains check matters for the default: with nothing stored, autoUpdateHours() already
    // gives 24, so choosing 24 would look unchanged and never be saved. With 24 stored, choosing
    // it again writes and signals nothing.
    if (hours == autoUpdateHours() && defaults.contains(preferencekeys::subscriptionAutoUpdateHours)) return;
    defaults.setInteger(preferencekeys::subscriptionAutoUpdateHours, hours);
    Q_EMIT autoUpdateHoursChanged();
}

}  // namespace tavorin
