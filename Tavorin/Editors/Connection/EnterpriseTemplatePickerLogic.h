#pragma once
// What the sheet "配置模板" does, without its widgets: the personal subscriptions of the
// managed service among the profile's, the chosen one's template download keyed by the
// selection and a refresh, and the choice handed back. A result of a download that is no
// longer current (another selection, a refresh, the sheet closed) changes nothing.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async.h"
#include "State/Credentials.h"
#include "clientcore/ConnectionTemplate.h"
#include "clientcore/Models.h"

namespace tavorin {

class EnterpriseTemplatePickerLogic final : public QObject {
    Q_OBJECT

   public:
    // Downloads the templates for an account token; EnterpriseTemplateAPI unless replaced.
    using Load = std::function<QCoro::Task<std::vector<clientcore::ConnectionTemplate>>(
        std::string token, CancellationToken cancel)>;

    // The subscriptions' stored addresses are read from `credentials`.
    EnterpriseTemplatePickerLogic(std::vector<clientcore::SubscriptionProfile> subscriptions,
                                  std::shared_ptr<const Credentials> credentials, QObject* parent = nullptr,
                                  Load load = {});
    ~EnterpriseTemplatePickerLogic() override;

    // Read from the credential store at appear() and setSubscriptions(), never while drawing.
    const std::vector<clientcore::SubscriptionProfile>& eligible() const { return eligible_; }
    const std::optional<clientcore::Uuid>& selectedID() const { return selectedID_; }
    const std::vector<clientcore::ConnectionTemplate>& items() const { return items_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    // "此账户暂无…" is due: a successful download for the chosen subscription brought nothing.
    bool showsEmpty() const;
    bool canRefresh() const { return selectedID_ && !loading_; }

    // The sheet is shown: eligibility is read, and a single eligible subscription is chosen.
    void appear();
    // The profile's subscriptions changed while the sheet is open.
    void setSubscriptions(std::vector<clientcore::SubscriptionProfile> subscriptions);
    void select(const std::optional<clientcore::Uuid>& id);
    void refresh();
    // "使用此模板": hands the template back once, then the sheet closes.
    void choose(const clientcore::ConnectionTemplate& chosen);
    // The sheet closed: the running download stops and writes nothing.
    void close();

   Q_SIGNALS:
    void changed();
    void chosen(const clientcore::ConnectionTemplate& chosen);
    void dismissRequested();

   private:
    void restart();
    void readEligible();
    static QCoro::Task<void> download(QPointer<EnterpriseTemplatePickerLogic> self, clientcore::Uuid id,
                                      CancellationToken cancel, Load load);

    std::vector<clientcore::SubscriptionProfile> subscriptions_;
    std::shared_ptr<const Credentials> credentials_;
    Load load_;
    std::vector<clientcore::SubscriptionProfile> eligible_;
    std::optional<clientcore::Uuid> selectedID_;
    std::vector<clientcore::ConnectionTemplate> items_;
    bool loading_ = false;
    bool loaded_ = false;
    std::optional<std::string> error_;
    CancellationToken running_;
};

}  // namespace tavorin
