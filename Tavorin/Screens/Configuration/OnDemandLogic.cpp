/*
 * Holds the edited settings and the raw text of the name editor apart, and joins them only in
 * save. The setters change memory and signal, and ignore an equal value, which ends the loop when
 * a bound control writes back what it was just given. save runs as a coroutine: it checks consent,
 * writes the preferences, waits for the controller and reports through the message and saving
 * signals.
 */
#include "Screens/Configuration/OnDemandLogic.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "Tunnel/VPNController.h"

namespace tavorin {

OnDemandLogic::OnDemandLogic(VPNController& vpn, Preferences& defaults, QObject* parent)
    : QObject(parent), vpn_(&vpn), defaults_(defaults), settings_(OnDemandSettings::load(defaults)) {
    // The line break goes before each name but the first, so two names give "A\nB" without an
    // empty last line.
    for (std::size_t index = 0; index < settings_.trustedSSIDs.size(); ++index)
        ssidText_ += (index ? "\n" : "") + settings_.trustedSSIDs[index];
}

void OnDemandLogic::setEnabled(bool enabled) {
    if (settings_.enabled == enabled) return;
    settings_.enabled = enabled;
    Q_EMIT settingsChanged();
}

void OnDemandLogic::setWifi(OnDemandSettings::Action action) {
    if (settings_.wifi == action) return;
    settings_.wifi = action;
    Q_EMIT settingsChanged();
}

void OnDemandLogic::setCellular(OnDemandSettings::Action action) {
    if (settings_.cellular == action) return;
    settings_.cellular = action;
    Q_EMIT settingsChanged();
}

void OnDemandLogic::setSSIDText(std::string text) {
    if (ssidText_ == text) return;
    ssidText_ = std::move(text);
    Q_EMIT ssidTextChanged();
}

QCoro::Task<void> OnDemandLogic::save() {
    QPointer<OnDemandLogic> self(this);
    setSaving(true);
    // The editor keeps what was typed; only the stored list is cleaned.
    settings_.trustedSSIDs = OnDemandSettings::trustedNamesFromLines(ssidText_);
    Q_EMIT settingsChanged();
    // A version never stored counts as 0. Only switching on is held back; saving with the switch
    // off passes.
    if (settings_.enabled && defaults_.integer(preferencekeys::privacyVersion).value_or(0) < 1) {
        setMessage(localized("请先在连接页手动连接一次并阅读隐私说明，再开启自动连接。"),
                   FormMessageTone::error);
        setSaving(false);
        co_return;
    }
    // A copy, so edits made while the controller works change neither what is applied nor the
    // outcome's wording.
    const OnDemandSettings applied = settings_;
    applied.save(defaults_);
    std::string outcome;
    FormMessageTone tone = FormMessageTone::result;
    try {
        // A failed write throws before the controller is reached, so it is not handed settings
        // that may not have been stored.
        if (const std::error_code error = defaults_.sync())
            throw std::filesystem::filesystem_error("cannot write the preferences", error);
        if (!vpn_) throw std::runtime_error("the window's controller is gone");
        co_await vpn_->applyOnDemand(applied);
        outcome = localized(applied.enabled ? "已开启，系统会按规则自动连接。" : "已关闭自动连接。");
    } catch (...) {
        outcome = currentErrorText();
        tone = FormMessageTone::error;
    }
    // The page may have been destroyed during the wait; from here on members are touched, so this
    // check must come first.
    if (!self) co_return;
    setMessage(std::move(outcome), tone);
    setSaving(false);
}

void OnDemandLogic::setMessage(std::string text, FormMessageTone tone) {
    // A message not yet set differs from any text, even an empty one, so the first call signals.
    if (message_ == text && messageTone_ == tone) return;
    message_ = std::move(text);
    messageTone_ = tone;
    Q_EMIT messageChanged();
}

void OnDemandLogic::setSaving(bool saving) {
    if (saving_ == saving) return;
    saving_ = saving;
    Q_EMIT savingChanged();
}

}  // namespace tavorin
