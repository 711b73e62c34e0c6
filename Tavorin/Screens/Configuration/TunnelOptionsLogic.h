#pragma once
// The logic of the page "连接保护": its own copy of the options from the moment it is built,
// and every change written at once (both keys). Nothing else: the running tunnel and its
// configuration keep what they have until the next connect.
#include <QObject>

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

   Q_SIGNALS:
    void optionsChanged();

   private:
    Preferences& defaults_;
    TunnelOptions options_;
};

}  // namespace tavorin
