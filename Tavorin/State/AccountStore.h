#pragma once
// The managed-service sign-in session of the running application: the session token (kept
// only in the keychain item "pellux.account"/"session"), the signed-in account, and the
// user's choice to go on without signing in, which together decide whether the main window
// shows the sign-in gate. Main thread only.
#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async.h"
#include "Platform/Keychain.h"
#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "State/AppAccount.h"

namespace tavorin {

// The one keychain item of the session token, in the keychain of SharedStorage::keychain().
// Failures are never reported: a token that cannot be read counts as none.
namespace AccountTokenStore {
inline constexpr std::string_view service = "pellux.account";
inline constexpr std::string_view account = "session";

KeychainItem query();
// The stored token; none when missing, unreadable or not UTF-8.
std::optional<std::string> load();
// Deletes any stored token, then stores this one, so a failed save leaves no item behind.
void save(std::string_view token);
void remove();
}  // namespace AccountTokenStore

class AccountStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool skipped READ skipped WRITE setSkipped NOTIFY skippedChanged)
    Q_PROPERTY(bool showsGate READ showsGate NOTIFY showsGateChanged)

   public:
    // Reads the token and "pelluxAuthSkipped" once, except under "--ui-testing", where the
    // keychain and the preference are never touched: the store starts signed out with
    // "--show-auth", skipped without it. `defaults` must outlive the store.
    AccountStore(AppAccountAPI api, Preferences& defaults, const LaunchArguments& arguments,
                 QObject* parent = nullptr);

    const std::optional<std::string>& token() const { return token_; }
    const std::optional<AppAccount>& account() const { return account_; }
    bool skipped() const { return skipped_; }
    bool showsGate() const { return !token_ && !skipped_; }
    bool testing() const { return testing_; }

    // The gate's skip action sets this; it also stores "pelluxAuthSkipped" itself (outside
    // testing): the store never writes that key, it only removes it on sign-out.
    void setSkipped(bool skipped);

    // Re-reads the account. Without a session, or in testing, does nothing. "unauthorized"
    // ends the session; every other failure is ignored.
    QCoro::Task<void> refresh();
    // The account's subscription; none without a session or in testing. "unauthorized" ends
    // the session and is thrown again; other failures pass unchanged. An answer that arrives
    // after the session it was asked for ended throws CancellationError: it is no answer.
    QCoro::Task<std::optional<AccountSubscription>> fetchSubscription();

    // The e-mail address is trimmed and lower-cased; codes and passwords pass unchanged.
    // Errors of the client pass unchanged and leave the store as it was.
    QCoro::Task<void> sendCode(std::string email, std::string purpose);
    // Each signs in on success. A session that arrives after a sign-out that happened while
    // it was asked for is dropped with CancellationError.
    QCoro::Task<void> login(std::string email, std::string password);
    QCoro::Task<void> registerAccount(std::string email, std::string code, std::string password);
    QCoro::Task<void> reset(std::string email, std::string code, std::string password);

    // Tells the service (outcome ignored), then forgets the session here. Never throws.
    QCoro::Task<void> logout();
    // Deletes the account on the service, then forgets the session; on failure throws and
    // keeps the session.
    QCoro::Task<void> deleteAccount();

    static std::string normalizedEmail(std::string_view email);

   Q_SIGNALS:
    void tokenChanged();
    void accountChanged();
    void skippedChanged();
    void showsGateChanged();

   private:
    // Awaits a sign-in exchange and adopts its session unless a sign-out came in between.
    QCoro::Task<void> signIn(QCoro::Task<AppAccountAPI::Session> exchange);
    void adopt(AppAccountAPI::Session session);
    void clearLocal();
    void setToken(std::optional<std::string> token);
    void setAccount(std::optional<AppAccount> account);
    void publishGate(bool before);

    AppAccountAPI api_;
    Preferences& defaults_;
    bool testing_ = false;
    std::optional<std::string> token_;
    std::optional<AppAccount> account_;
    bool skipped_ = false;
    // Bumped whenever the session changes (adopt, clearLocal): an answer applies only to the
    // session it was asked for.
    std::uint64_t sessionGeneration_ = 0;
    // Bumped by clearLocal only: a sign-in that was pending across a sign-out is dropped.
    std::uint64_t signOuts_ = 0;
};

}  // namespace tavorin
