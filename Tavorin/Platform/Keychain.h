#pragma once
// Generic-password items keyed by service + account (+ access group). The Secret Service
// backend lives in SecretServiceKeychain; tests use InMemoryKeychain.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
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
    // `ok` and `notFound` are answers of a keychain that answered with everything it searched
    // unlocked: only then is `notFound` "really absent". `failed` is an outage (no keychain, a
    // silent or refusing one, a collection that stays locked): nothing may be concluded from it.
    enum class Status { ok, notFound, failed };

    struct ReadResult {
        Status status = Status::failed;
        std::string secret;  // the stored bytes, only with `ok`
    };

    // Where a listing goes on: the items of a service come a page at a time, in an order of the
    // keychain's own that items coming and going do not disturb.
    struct Page {
        std::string after;      // the `next` of the page before; empty for the first
        std::size_t limit = 0;  // the most items one answer holds
    };

    struct Listing {
        Status status = Status::failed;
        std::vector<std::pair<KeychainItem, std::string>> items;  // each with its secret, only with `ok`
        std::string next;  // where the following page starts; empty when this one was the last
    };

    virtual ~Keychain() = default;

    virtual ReadResult get(const KeychainItem& item) = 0;
    // Replaces the data of an existing item, or adds one.
    virtual Status set(const KeychainItem& item, std::string_view secret) = 0;
    // `notFound` when there was nothing to delete.
    virtual Status remove(const KeychainItem& item) = 0;
    // Items of `service`, whatever their account and group, with their secrets: one bounded call
    // per page. `failed` also when any item or collection stays locked. None is `ok` with none.
    virtual Listing list(std::string_view service, const Page& page) = 0;
};

// Items kept in memory. `failing` makes every call fail, as a missing or refusing keychain
// would; `locked` as a collection that stays locked would: never `notFound`, never a listing.
// Calls may come from several threads at once (an owner's and its removals), as with the
// Secret Service; `items` is for tests to look at between calls.
class InMemoryKeychain final : public Keychain {
   public:
    ReadResult get(const KeychainItem& item) override {
        const std::lock_guard lock(mutex_);
        if (unavailable()) return {};
        const auto found = items.find(item);
        if (found == items.end()) return {Status::notFound, {}};
        return {Status::ok, found->second};
    }

    Status set(const KeychainItem& item, std::string_view secret) override {
        const std::lock_guard lock(mutex_);
        if (unavailable()) return Status::failed;
        items.insert_or_assign(item, std::string(secret));
        return Status::ok;
    }

    Status remove(const KeychainItem& item) override {
        const std::lock_guard lock(mutex_);
        if (unavailable()) return Status::failed;
        return items.erase(item) == 0 ? Status::notFound : Status::ok;
    }

    Listing list(std::string_view service, const Page& page) override {
        const std::lock_guard lock(mutex_);
        if (unavailable()) return {};
        Listing listing{Status::ok, {}, {}};
        const std::size_t limit = std::max<std::size_t>(page.limit, 1);
        auto at = page.after.empty() ? items.begin() : items.upper_bound(positionOf(page.after));
        for (; at != items.end(); ++at) {
            if (at->first.service != service) continue;
            if (listing.items.size() == limit) {
                listing.next = positionText(listing.items.back().first);
                break;
            }
            listing.items.emplace_back(at->first, at->second);
        }
        return listing;
    }

    std::map<KeychainItem, std::string> items;
    std::atomic<bool> failing = false;
    std::atomic<bool> locked = false;

   private:
    bool unavailable() const { return failing || locked; }

    std::mutex mutex_;

    // An item as the text of a page's position, and back.
    static std::string positionText(const KeychainItem& item) {
        std::string text = item.service + '\n' + item.account + '\n';
        if (item.accessGroup) text += '+' + *item.accessGroup;
        return text;
    }
    static KeychainItem positionOf(std::string_view text) {
        const std::size_t first = text.find('\n');
        const std::size_t second = text.find('\n', first + 1);
        KeychainItem item{std::string(text.substr(0, first)),
                          std::string(text.substr(first + 1, second - first - 1)), std::nullopt};
        if (second + 1 < text.size()) item.accessGroup = std::string(text.substr(second + 2));
        return item;
    }
};

}  // namespace tavorin
