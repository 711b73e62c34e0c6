#pragma once
// Keychain items in the Secret Service (libsecret). Every call first asks whether a Secret
// Service answers on the session bus and is bounded in time, so a missing, locked or silent
// service gives `failed` promptly; there is no plaintext fallback.
#include <chrono>

#include "Platform/Keychain.h"

namespace tavorin {

class SecretServiceKeychain final : public Keychain {
   public:
    struct Bounds {
        std::chrono::milliseconds probe{1000};  // asking the bus whether the service is there
        std::chrono::milliseconds call{4000};   // the whole call, probe included
        // A listing of every item of a service, with their secrets: thousands of items of an
        // earlier form may answer it.
        std::chrono::milliseconds listing{15000};
    };

    SecretServiceKeychain() = default;
    explicit SecretServiceKeychain(Bounds bounds) : bounds_(bounds) {}

    ReadResult get(const KeychainItem& item) override;
    Status set(const KeychainItem& item, std::string_view secret) override;
    Status remove(const KeychainItem& item) override;
    Listing list(std::string_view service) override;

   private:
    Bounds bounds_;
};

}  // namespace tavorin
