#pragma once
// The page "隐私与支持", pushed from the about tab, the import sheet and the usage sheet: the
// service's public pages (opened in the browser), the statements and the support texts,
// bound to PrivacySupport. It holds no state; going back changes nothing.
#include <QWidget>

namespace tavorin {

class ClientFeatures;
class PrivacySectionsForm;
class PrivacySupport;

class PrivacySupportView final : public QWidget {
    Q_OBJECT
   public:
    explicit PrivacySupportView(ClientFeatures& features, QWidget* parent = nullptr);

    PrivacySupport& logic() const { return *logic_; }

   private:
    PrivacySupport* logic_;
    PrivacySectionsForm* content_;
};

}  // namespace tavorin
