#pragma once
// The redirect decision of one download: at most five hops, each to the origin's host and
// effective port over HTTPS. Hops may be reported from any thread, hence the lock.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tavorin {

class RedirectPolicy {
   public:
    static constexpr int maxRedirects = 5;

    explicit RedirectPolicy(std::string origin) : origin_(std::move(origin)) {}

    // Counts one redirect and answers whether to follow it; `target` is the new address's
    // absolute text, absent when the answer named none. A refusal is remembered.
    bool follows(const std::optional<std::string>& target);
    bool denied() const;

   private:
    const std::string origin_;
    mutable std::mutex lock_;
    int count_ = 0;
    bool denied_ = false;
};

}  // namespace tavorin
