#include "State/EarlierCredentialItems.h"

#include <iterator>
#include <optional>
#include <utility>

#include "State/SharedStorage.h"

namespace tavorin {
namespace {

using SharedStorage::SecretKind;

// The identifier and kind an item of the earlier form stands for, when it is one.
std::optional<std::pair<clientcore::Uuid, SecretKind>> earlierItemOf(const KeychainItem& item) {
    constexpr std::string_view pluginSuffix = ".plugin";
    std::string_view account = item.account;
    SecretKind kind = SecretKind::secret;
    if (account.ends_with(pluginSuffix)) {
        account.remove_suffix(pluginSuffix.size());
        kind = SecretKind::pluginSecret;
    }
    const std::optional<clientcore::Uuid> id = clientcore::Uuid::parse(account);
    // Exactly as this application named them: upper-case text, the build's access group.
    if (!id || SharedStorage::detail::credentialItem(*id, kind, item.service) != item) return std::nullopt;
    return std::pair(*id, kind);
}

}  // namespace

EarlierCredentialItems::EarlierCredentialItems(std::shared_ptr<Keychain> keychain, std::string service,
                                               std::size_t pageSize)
    : keychain_(std::move(keychain)), service_(std::move(service)), pageSize_(pageSize) {}

Keychain::Listing EarlierCredentialItems::fetchPage() const {
    return keychain_->list(service_, {nextPage_, pageSize_});
}

void EarlierCredentialItems::accept(Keychain::Listing page) {
    for (auto& [item, secret] : page.items) {
        const auto earlier = earlierItemOf(item);
        if (!earlier) continue;  // the vault's key, or not ours
        waiting_.insert_or_assign(SharedStorage::detail::entryName(earlier->first, earlier->second),
                                  std::move(secret));
        waitingItems_.push_back(std::move(item));
    }
    nextPage_ = std::move(page.next);
    lastPageRead_ = nextPage_.empty();
}

bool EarlierCredentialItems::mergeInto(clientcore::vault::Draft& entries) const {
    bool added = false;
    for (const auto& [name, secret] : waiting_) {
        if (entries.find(name) != nullptr) continue;
        entries.set(name, secret);
        added = true;
    }
    return added;
}

std::vector<KeychainItem> EarlierCredentialItems::written() {
    waiting_.clear();
    moved_.insert(moved_.end(), std::make_move_iterator(waitingItems_.begin()),
                  std::make_move_iterator(waitingItems_.end()));
    waitingItems_.clear();
    // Each removal rewrites a keyring on disk: not while its pages are still asked for.
    if (!lastPageRead_) return {};
    return std::exchange(moved_, {});
}

}  // namespace tavorin
