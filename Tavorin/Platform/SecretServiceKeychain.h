#pragma once
// Keychain items in the Secret Service (libsecret). Every call first asks whether a Secret
// Service answers on the session bus, and runs on the calling thread on a main context of its
// own that a deadline cancels: a missing, locked or silent service gives `failed` promptly, and
// no other thread has to be free for it. A locked collection is asked to unlock (the service
// may prompt the user); one that stays locked is an outage, never an absent item. There is no
// plaintext fallback.
#include <chrono>

#include "Platform/Keychain.h"

namespace tavorin {

class SecretServiceKeychain final : public Keychain {
   public:
    struct Bounds {
        std::chrono::milliseconds probe{1000};  // asking the bus whether the service is there
        std::chrono::milliseconds call{4000};   // the whole call, probe included
        // One page of a listing, with the secrets of its items.
        std::chrono::milliseconds listing{15000};
        // Unlocking a collection: the service may ask the user for its password meanwhile.
        std::chrono::milliseconds unlock{60000};
    };

    SecretServiceKeychain() = default;
    explicit SecretServiceKeychain(Bounds bounds) : bounds_(bounds) {}

    ReadResult get(const KeychainItem& item) override;
    Status set(const KeychainItem& item, std::string_view secret) override;
    Status remove(const KeychainItem& item) override;
    Listing list(std::string_view service, const Page& page) override;

   private:
    Bounds bounds_;
};

}  // namespace tavorin
