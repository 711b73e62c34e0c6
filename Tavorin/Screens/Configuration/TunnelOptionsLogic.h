#pragma once
// The logic of the page "连接保护": its own copy of the options from the moment it is built,
// and every change written at once (both keys). Nothing else: the running tunnel and its
// configuration keep what they have until the next connect. A change that cannot be written
// (a full disk) is taken back, so the switches show what is stored, and says why.
#include <QObject>
#include <optional>
#include <string>

#include "Platform/Preferences.h"
#include "Tunnel/TunnelOptions.h"

namespace tavorin {

class TunnelOptionsLogic final : public QObject {
    Q_OBJECT
   public:
    TunnelOptionsLogic(TunnelOptions options, Preferences& defaults, QObject* parent = nullptr);

    const TunnelOptions& options() const { return options_; }
    // A value equal to the current one changes and writes nothing.
    void setOptions(TunnelOptions options);
    void setKillSwitch(bool on);
    void setFlushDNSOnNetworkChange(bool on);
    // Why the last change was not stored; absent once a change is.
    const std::optional<std::string>& error() const { return error_; }

   Q_SIGNALS:
    void optionsChanged();
    void errorChanged();

   private:
    void setError(std::optional<std::string> error);

    Preferences& defaults_;
    TunnelOptions options_;
    std::optional<std::string> error_;
};

}  // namespace tavorin
