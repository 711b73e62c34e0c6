#pragma once
// The sheet "连接前的隐私说明" shown before the first connection: the statements, the managed
// footnote and the pinned "我已了解，继续连接" (acceptPrivacy), bound to PrivacyNotice.
// "取消", Esc or closing the window stores nothing.
#include <QDialog>
#include <functional>

#include "Platform/Preferences.h"

namespace tavorin {

class ClientFeatures;
class PrivacyNotice;
class PrivacySectionsForm;

class PrivacyDisclosureView final : public QDialog {
    Q_OBJECT
   public:
    PrivacyDisclosureView(std::function<void()> accept, ClientFeatures& features, QWidget* parent = nullptr,
                          Preferences& defaults = Preferences::standard());

    PrivacyNotice& logic() const { return *logic_; }

   protected:
    void showEvent(QShowEvent* event) override;

   private:
    PrivacyNotice* logic_;
    PrivacySectionsForm* content_;
};

}  // namespace tavorin
