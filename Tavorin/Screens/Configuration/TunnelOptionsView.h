#pragma once
// The page "连接保护": the kill switch and the DNS flush after a change of network, bound to
// TunnelOptionsLogic. A window-modal sheet; the configuration tab builds it with the options
// read from the preferences.
#include <QDialog>

#include "Platform/Preferences.h"
#include "Tunnel/TunnelOptions.h"

class QCheckBox;
class QLabel;

namespace tavorin {

class TunnelOptionsLogic;

class TunnelOptionsView final : public QDialog {
    Q_OBJECT
   public:
    explicit TunnelOptionsView(TunnelOptions options, QWidget* parent = nullptr,
                               Preferences& defaults = Preferences::standard());

    TunnelOptionsLogic& logic() const { return *logic_; }

   private:
    void refresh();

    TunnelOptionsLogic* logic_;
    QCheckBox* killSwitch_;
    QCheckBox* flushDNS_;
    QWidget* errorSection_;
    QLabel* error_;
};

}  // namespace tavorin
