/*
 * Counts each reported hop under the lock before judging it, refused ones included: the fifth may
 * still pass, the sixth is refused whatever its target.
 */
#include "State/RedirectPolicy.h"

#include "State/SubscriptionFetcher.h"

namespace tavorin {

bool RedirectPolicy::follows(const std::optional<std::string>& target) {
    std::lock_guard guard(lock_);
    ++count_;
    if (count_ <= maxRedirects && target && SubscriptionFetcher::allowsRedirect(origin_, *target))
        return true;
    denied_ = true;
    return false;
}

bool RedirectPolicy::denied() const {
    std::lock_guard guard(lock_);
    return denied_;
}

}  // namespace tavorin
