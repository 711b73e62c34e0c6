#pragma once
// The credential items of the earlier form, one keychain item per secret (account "<UUID>" or
// "<UUID>.plugin"), moving into the vault a page at a time: each page is one bounded call of
// the keychain, its secrets join the vault's entries where the vault has none (the vault's own
// are newer), and its items may leave the keychain only once a vault that holds them is on
// disk, and once every page is read. A run stopped half-way leaves the rest in the keychain,
// where the next run goes on.
// Not thread-safe: the vault calls it under its own lock.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Keychain.h"
#include "clientcore/support/CredentialVaultFile.h"

namespace tavorin {

class EarlierCredentialItems {
   public:
    // Some 0.3 s of the Secret Service's time, and well within its bound, at 10,000 items.
    static constexpr std::size_t defaultPageSize = 500;

    EarlierCredentialItems(std::shared_ptr<Keychain> keychain, std::string service,
                           std::size_t pageSize = defaultPageSize);

    // No page left to read and nothing waiting for the vault.
    bool finished() const { return lastPageRead_ && waitingItems_.empty(); }
    // Whether a page read waits for the vault.
    bool waiting() const { return !waitingItems_.empty(); }
    // The next page, asked of the keychain: one bounded call that changes nothing here, so the
    // vault need not hold its lock meanwhile.
    Keychain::Listing fetchPage() const;
    // Takes in a page that fetchPage() answered with `ok`: its items wait for the vault.
    void accept(Keychain::Listing page);
    // Adds what waits that the entries lack; true when it added any.
    bool mergeInto(clientcore::vault::Draft& entries) const;
    // A vault that holds everything waiting is on disk: the items that may leave the keychain,
    // handed out once the last page is read (until then they are kept).
    std::vector<KeychainItem> written();

   private:
    std::shared_ptr<Keychain> keychain_;
    std::string service_;
    std::size_t pageSize_;
    std::string nextPage_;
    bool lastPageRead_ = false;
    clientcore::vault::Entries waiting_;
    std::vector<KeychainItem> waitingItems_;
    std::vector<KeychainItem> moved_;  // in a vault on disk, not yet handed out
};

}  // namespace tavorin
