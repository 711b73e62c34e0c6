#pragma once
// The about tab "我的": the account section (made by the caller), the brand card with the
// version, the language row, the row to "隐私与支持" (pushed on the tab's own stack), the
// feature rows and the licence note with the engine's source link. Binds to AboutLogic.
#include <QWidget>
#include <functional>

class QLabel;

namespace tavorin {

class AboutLogic;
class ClientFeatures;
class GlassForm;
class PageStack;

class AboutView final : public QWidget {
    Q_OBJECT
   public:
    // Adds the account's sections at the top of the form; it may push pages on the stack.
    using AccountSection = std::function<void(GlassForm& form, PageStack& stack)>;

    AboutView(ClientFeatures& features, AccountSection accountSection = {}, QWidget* parent = nullptr);

    AboutLogic& logic() const { return *logic_; }
    PageStack& stack() const { return *stack_; }

   private:
    void pushPrivacySupport();
    void refreshFeatures();

    ClientFeatures& features_;
    AboutLogic* logic_;
    GlassForm* form_;
    PageStack* stack_;
    QLabel* importTitle_ = nullptr;  // the fifth feature row
    QLabel* importDetail_ = nullptr;
};

}  // namespace tavorin
