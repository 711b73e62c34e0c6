#pragma once
// The page "自动连接": the on-demand switch, the action per network kind, the trusted Wi-Fi
// names and the save button, bound to OnDemandLogic. A window-modal sheet opened with the
// window's controller.
#include <QDialog>

#include "Platform/Preferences.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace tavorin {

class OnDemandLogic;
class PrimaryGlowButton;
class VPNController;

class OnDemandView final : public QDialog {
    Q_OBJECT
   public:
    explicit OnDemandView(VPNController& vpn, QWidget* parent = nullptr,
                          Preferences& defaults = Preferences::standard());

    OnDemandLogic& logic() const { return *logic_; }

    // The label of the second network kind: wired Ethernet here.
    static QString secondNetworkLabel();

   private:
    void refresh();

    OnDemandLogic* logic_;
    QCheckBox* enabled_;
    QComboBox* wifi_;
    QComboBox* cellular_;
    QPlainTextEdit* ssids_;
    PrimaryGlowButton* save_;
    QLabel* message_;
};

}  // namespace tavorin
