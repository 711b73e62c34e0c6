#pragma once
// Generic-password items keyed by service + account (+ access group). The Secret Service
// backend lives in SecretServiceKeychain; tests use InMemoryKeychain.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tavorin {

struct KeychainItem {
    std::string service;
    std::string account;
    std::optional<std::string> accessGroup;  // left out of the item when absent

    friend bool operator==(const KeychainItem&, const KeychainItem&) = default;
    friend auto operator<=>(const KeychainItem&, const KeychainItem&) = default;
};

class Keychain {
   public:
    // `failed` covers a missing, locked or silent keychain as well as a refused call.
    enum class Status { ok, notFound, failed };

    struct ReadResult {
        Status status = Status::failed;
        std::string secret;  // the stored bytes, only with `ok`
    };

    struct Listing {
        Status status = Status::failed;
        std::vector<std::pair<KeychainItem, std::string>> items;  // each with its secret, only with `ok`
    };

    virtual ~Keychain() = default;

    virtual ReadResult get(const KeychainItem& item) = 0;
    // Replaces the data of an existing item, or adds one.
    virtual Status set(const KeychainItem& item, std::string_view secret) = 0;
    // `notFound` when there was nothing to delete.
    virtual Status remove(const KeychainItem& item) = 0;
    // Every item of `service`, whatever its account and group, with its secret: one search.
    // `failed` also when any of them stays locked. None found is `ok` with no items.
    virtual Listing list(std::string_view service) = 0;
};

// Items kept in memory. `failing` makes every call fail, as a locked keychain would.
class InMemoryKeychain final : public Keychain {
   public:
    ReadResult get(const KeychainItem& item) override {
        if (failing) return {};
        const auto found = items.find(item);
        if (found == items.end()) return {Status::notFound, {}};
        return {Status::ok, found->second};
    }

    Status set(const KeychainItem& item, std::string_view secret) override {
        if (failing) return Status::failed;
        items.insert_or_assign(item, std::string(secret));
        return Status::ok;
    }

    Status remove(const KeychainItem& item) override {
        if (failing) return Status::failed;
        return items.erase(item) == 0 ? Status::notFound : Status::ok;
    }

    Listing list(std::string_view service) override {
        if (failing) return {};
        Listing listing{Status::ok, {}};
        for (const auto& [item, secret] : items)
            if (item.service == service) listing.items.emplace_back(item, secret);
        return listing;
    }

    std::map<KeychainItem, std::string> items;
    bool failing = false;
};

}  // namespace tavorin
