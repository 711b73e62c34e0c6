#pragma once
// The logic of the account section at the top of "我的": signed in or not, the name and plan
// lines, sign-out and deletion between busy on and off, and the deletion's error line. The
// account record is reloaded when the section is shown and whenever the token changes.
#include <QDate>
#include <QLocale>
#include <QObject>
#include <optional>
#include <string>

#include "Platform/Async.h"

namespace tavorin {

class AccountStore;
class ClientFeatures;

class AccountSectionLogic final : public QObject {
    Q_OBJECT
   public:
    AccountSectionLogic(AccountStore& account, ClientFeatures& features, QObject* parent = nullptr);

    AccountStore& account() const { return account_; }
    bool signedIn() const;
    // The e-mail; "Apple 账号" for a loaded account without one; "已登录" before it loads.
    std::string nameLine() const;
    // Shown only with the subscription feature on.
    bool showsPlan() const;
    std::string planLine(const QLocale& locale = QLocale()) const;
    // The signed-out row's second line.
    std::string signInDetail() const;
    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }

    // The section came into view.
    void appeared();
    // Each runs to its end; the section may be gone by then (the window drops it when the
    // session ends), and it writes nothing into a section that is gone.
    QCoro::Task<void> logout();
    QCoro::Task<void> deleteAccount();

   Q_SIGNALS:
    void changed();  // any of the above

   private:
    void tokenChanged();
    void setBusy(bool busy);
    void setError(std::optional<std::string> error);

    AccountStore& account_;
    ClientFeatures& features_;
    bool busy_ = false;
    std::optional<std::string> error_;
};

}  // namespace tavorin
