/*
 * Keeps one sign-in session in step with the service, the keychain and the listeners of its
 * signals. Sign-in calls run through signIn into adopt, while logout, account deletion and an
 * "unauthorized" answer end in clearLocal. The network calls suspend, so code that acts on their
 * answer takes a QPointer and a counter first and compares both afterwards: sessionGeneration_ for
 * work tied to a session, signOuts_ for a pending sign-in. Code that may move the gate reads
 * showsGate() before its changes and hands that value to publishGate after them.
 */
#include "State/AccountStore.h"

#include <QPointer>
#include <utility>

#include "State/SharedStorage.h"
#include "clientcore/support/Json.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

namespace AccountTokenStore {

KeychainItem query() { return {std::string(service), std::string(account), std::nullopt}; }

std::optional<std::string> load() {
    Keychain::ReadResult read = SharedStorage::keychain().get(query());
    if (read.status != Keychain::Status::ok || !clientcore::unicode::isValidUTF8(read.secret))
        return std::nullopt;
    return std::move(read.secret);
}

void save(std::string_view token) {
    remove();
    SharedStorage::keychain().set(query(), token);
}

void remove() { SharedStorage::keychain().remove(query()); }

}  // namespace AccountTokenStore

AccountStore::AccountStore(AppAccountAPI api, Preferences& defaults, const LaunchArguments& arguments,
                           QObject* parent)
    : QObject(parent), api_(api), defaults_(defaults), testing_(arguments.uiTesting()) {
    if (testing_) {
        skipped_ = !arguments.contains(LaunchArguments::showAuthFlag);
        return;
    }
    // Only the token is stored, so account_ stays empty after a start until refresh or a new
    // sign-in fills it.
    token_ = AccountTokenStore::load();
    skipped_ = defaults_.boolean(preferencekeys::authSkipped).value_or(false);
}

// The calls that send an address pass it through here, so the code asked for with sendCode and the
// one spent in registerAccount or reset belong to the same address, even if it was typed with
// other capitals or spaces around it.
std::string AccountStore::normalizedEmail(std::string_view email) {
    return clientcore::unicode::lowercased(clientcore::unicode::trimmed(email));
}

void AccountStore::setSkipped(bool skipped) {
    if (skipped == skipped_) return;
    const bool before = showsGate();
    skipped_ = skipped;
    Q_EMIT skippedChanged();
    publishGate(before);
}

QCoro::Task<void> AccountStore::refresh() {
    if (!token_ || testing_) co_return;
    const QPointer<AccountStore> self(this);
    // The request has its own copy of the token and goes on if token_ changes. When the user signs
    // out and in again during the wait, the generation moves from, say, 1 to 3, and neither the
    // account nor an "unauthorized" for the old token touches the new session.
    const std::uint64_t generation = sessionGeneration_;
    bool unauthorized = false;
    try {
        auto exchange = api_.me(*token_);
        AppAccount account = co_await std::move(exchange);
        if (self && self->sessionGeneration_ == generation) setAccount(std::move(account));
        co_return;
    } catch (const AppAccountError& error) {
        unauthorized = error.isUnauthorized();
    } catch (const clientcore::json::JsonError&) {
        // An answer that is not an account leaves the last one in place.
    }
    if (unauthorized && self && self->sessionGeneration_ == generation) clearLocal();
}

QCoro::Task<std::optional<AccountSubscription>> AccountStore::fetchSubscription() {
    if (!token_ || testing_) co_return std::nullopt;
    const QPointer<AccountStore> self(this);
    const std::uint64_t generation = sessionGeneration_;
    std::optional<AccountSubscription> subscription;
    bool unauthorized = false;
    try {
        auto exchange = api_.subscription(*token_);
        subscription = co_await std::move(exchange);
    } catch (const AppAccountError& error) {
        // Rethrown ahead of the session check below, so such a failure reaches the caller as it is
        // even when the session has changed meanwhile.
        if (!error.isUnauthorized()) throw;
        unauthorized = true;
    }
    // The session this was asked for is gone: its answer says nothing about the current one.
    if (!self || self->sessionGeneration_ != generation) throw CancellationError();
    if (unauthorized) {
        clearLocal();
        throw AppAccountError::server("unauthorized");
    }
    co_return subscription;
}

QCoro::Task<void> AccountStore::sendCode(std::string email, std::string purpose) {
    auto exchange = api_.sendCode(normalizedEmail(email), std::move(purpose));
    co_await std::move(exchange);
}

QCoro::Task<void> AccountStore::login(std::string email, std::string password) {
    auto signingIn = signIn(api_.login(normalizedEmail(email), std::move(password)));
    co_await std::move(signingIn);
}

QCoro::Task<void> AccountStore::registerAccount(std::string email, std::string code, std::string password) {
    auto signingIn =
        signIn(api_.registerAccount(normalizedEmail(email), std::move(code), std::move(password)));
    co_await std::move(signingIn);
}

QCoro::Task<void> AccountStore::reset(std::string email, std::string code, std::string password) {
    auto signingIn = signIn(api_.reset(normalizedEmail(email), std::move(code), std::move(password)));
    co_await std::move(signingIn);
}

QCoro::Task<void> AccountStore::signIn(QCoro::Task<AppAccountAPI::Session> exchange) {
    const QPointer<AccountStore> self(this);
    // With two sign-ins pending, the first to finish raises sessionGeneration_ but not signOuts_,
    // so the second is still adopted and replaces it. A clearLocal during the wait changes
    // signOuts_ and drops both.
    const std::uint64_t signOuts = signOuts_;
    AppAccountAPI::Session session = co_await std::move(exchange);
    if (!self || self->signOuts_ != signOuts) throw CancellationError();
    adopt(std::move(session));
}

QCoro::Task<void> AccountStore::logout() {
    // Without a token there is nothing to tell the service, but clearLocal still runs: it takes
    // back the skip choice, brings up the gate and makes a sign-in still pending end in
    // CancellationError.
    if (token_) {
        const QPointer<AccountStore> self(this);
        const std::uint64_t generation = sessionGeneration_;
        try {
            auto exchange =
                api_.send("logout", "POST", std::nullopt, *token_, AppAccountAPI::Answer::ignored);
            co_await std::move(exchange);
        } catch (const std::exception&) {
            // The service may be unreachable; the session ends here all the same.
        }
        // Gone, or another session began meanwhile: that one is not the one logged out.
        if (!self || self->sessionGeneration_ != generation) co_return;
    }
    clearLocal();
}

QCoro::Task<void> AccountStore::deleteAccount() {
    if (!token_) co_return;
    const QPointer<AccountStore> self(this);
    const std::uint64_t generation = sessionGeneration_;
    auto exchange = api_.send("account", "DELETE", std::nullopt, *token_, AppAccountAPI::Answer::ignored);
    co_await std::move(exchange);
    if (!self || self->sessionGeneration_ != generation) co_return;
    clearLocal();
}

void AccountStore::adopt(AppAccountAPI::Session session) {
    const bool before = showsGate();
    // Raised before any signal goes out, so a slot that starts a request on tokenChanged already
    // notes the new generation.
    ++sessionGeneration_;
    setToken(std::move(session.token));
    setAccount(std::move(session.account));
    if (!testing_) AccountTokenStore::save(*token_);
    publishGate(before);
}

void AccountStore::clearLocal() {
    const bool before = showsGate();
    ++sessionGeneration_;
    ++signOuts_;
    setToken(std::nullopt);
    setAccount(std::nullopt);
    // Signing out also undoes an earlier skip; otherwise showsGate() would stay false without a
    // token and the user would not be asked to sign in.
    if (skipped_) {
        skipped_ = false;
        Q_EMIT skippedChanged();
    }
    if (!testing_) {
        AccountTokenStore::remove();
        defaults_.remove(preferencekeys::authSkipped);
    }
    publishGate(before);
}

void AccountStore::setToken(std::optional<std::string> token) {
    if (token == token_) return;
    token_ = std::move(token);
    Q_EMIT tokenChanged();
}

void AccountStore::setAccount(std::optional<AppAccount> account) {
    if (account == account_) return;
    account_ = std::move(account);
    Q_EMIT accountChanged();
}

// `before` must be read ahead of the first change. Skipping while signed out takes showsGate()
// from true to false and is announced; skipping while signed in leaves it false both times, so
// nothing is emitted.
void AccountStore::publishGate(bool before) {
    if (showsGate() != before) Q_EMIT showsGateChanged();
}

}  // namespace tavorin
