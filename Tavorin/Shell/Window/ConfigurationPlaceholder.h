#pragma once
// The configuration tab until its screen exists: its name, and the two rows it will hold that
// already work, "自动连接" (the window's controller) and "连接保护" (the options as stored now).
#include <QWidget>

namespace tavorin {

class VPNController;

class ConfigurationPlaceholder final : public QWidget {
    Q_OBJECT
   public:
    explicit ConfigurationPlaceholder(VPNController& vpn, QWidget* parent = nullptr);
};

}  // namespace tavorin
