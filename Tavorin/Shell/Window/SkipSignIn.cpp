/*
 * Marks the account store as skipped and, outside testing, remembers that for later launches.
 */
#include "Shell/Window/SkipSignIn.h"

#include "Platform/Preferences.h"

namespace tavorin {

void skipSignIn(AccountStore& account) {
    account.setSkipped(true);
    if (!account.testing()) Preferences::standard().setBoolean(preferencekeys::authSkipped, true);
}

}  // namespace tavorin
