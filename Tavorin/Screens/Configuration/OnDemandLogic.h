#pragma once
// The logic of the page "自动连接": the edited on-demand settings and trusted Wi-Fi names,
// the result line and the save, which stores the settings and then hands them to the window's
// controller. Edits stay on the page until saved; leaving it without saving discards them.
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

#include "Kit/FormMessage.h"
#include "Platform/Async.h"
#include "Platform/Preferences.h"
#include "Tunnel/OnDemandSettings.h"

namespace tavorin {

class VPNController;

class OnDemandLogic final : public QObject {
    Q_OBJECT
   public:
    // The settings come from `defaults`; the editor starts with their trusted names, one per line.
    OnDemandLogic(VPNController& vpn, Preferences& defaults, QObject* parent = nullptr);

    const OnDemandSettings& settings() const { return settings_; }
    void setEnabled(bool enabled);
    void setWifi(OnDemandSettings::Action action);
    void setCellular(OnDemandSettings::Action action);
    const std::string& ssidText() const { return ssidText_; }
    void setSSIDText(std::string text);
    const std::optional<std::string>& message() const { return message_; }
    FormMessageTone messageTone() const { return messageTone_; }
    bool saving() const { return saving_; }

    // Takes the trusted names from the editor; refuses to switch on-demand on before the
    // privacy notice was accepted; else stores the settings and applies them. The outcome
    // goes to message().
    QCoro::Task<void> save();

   Q_SIGNALS:
    void settingsChanged();
    void ssidTextChanged();
    void messageChanged();
    void savingChanged();

   private:
    void setMessage(std::string text, FormMessageTone tone);
    void setSaving(bool saving);

    QPointer<VPNController> vpn_;
    Preferences& defaults_;
    OnDemandSettings settings_;
    std::string ssidText_;
    std::optional<std::string> message_;
    FormMessageTone messageTone_ = FormMessageTone::result;
    bool saving_ = false;
};

}  // namespace tavorin
