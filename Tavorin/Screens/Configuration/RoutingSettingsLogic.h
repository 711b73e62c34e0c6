#pragma once
// The logic of the page "DNS 与分流规则": the DNS server, bootstrap DNS and rule text as
// typed, the result line and the save, which checks the settings, downloads the rule sets
// they need, stores them and says how it went. The fields are filled from the stored
// settings once, when the page is made, so switching tabs or windows keeps unsaved edits.
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

#include "Kit/FormMessage.h"
#include "Platform/Async.h"
#include "State/RuleSetRefresh.h"
#include "clientcore/Models.h"

namespace tavorin {

class AppModel;

class RoutingSettingsLogic final : public QObject {
    Q_OBJECT
   public:
    RoutingSettingsLogic(AppModel& model, bool locked, QObject* parent = nullptr);

    const std::string& dns() const { return dns_; }
    void setDNS(std::string text);
    const std::string& bootstrap() const { return bootstrap_; }
    void setBootstrap(std::string text);
    const std::string& rulesText() const { return rulesText_; }
    void setRulesText(std::string text);
    const std::optional<std::string>& message() const { return message_; }
    // An error for a refused or failed save (a failed download too, though the rest saved).
    FormMessageTone messageTone() const { return messageTone_; }
    bool saving() const { return saving_; }
    // The model's rule-set download, which also runs for saves of other pages.
    bool updatingRuleSets() const;
    bool locked() const { return locked_; }
    void setLocked(bool locked);
    bool showingExamples() const { return showingExamples_; }
    void setShowingExamples(bool showing);

    // "保存配置" (the missing rule-set files) and "更新规则集" (all of them again). Runs to its
    // end even when the page goes meanwhile; only then it writes nothing into the page.
    QCoro::Task<void> save(RuleSetRefresh ruleSets = RuleSetRefresh::missing);

   Q_SIGNALS:
    void fieldsChanged();
    void messageChanged();
    void savingChanged();
    void updatingRuleSetsChanged();
    void lockedChanged();
    void showingExamplesChanged();

   private:
    void setMessage(std::string text, FormMessageTone tone);
    void setSaving(bool saving);

    QPointer<AppModel> model_;
    // The settings the fields stand for before any edit: those loaded, then those last saved.
    // A save stores what differs from them; it keeps their mode, which is home's to choose.
    clientcore::ClientSettings startedFrom_;
    std::string dns_;
    std::string bootstrap_;
    std::string rulesText_;
    std::optional<std::string> message_;
    FormMessageTone messageTone_ = FormMessageTone::result;
    bool saving_ = false;
    bool locked_;
    bool showingExamples_ = false;
};

}  // namespace tavorin
