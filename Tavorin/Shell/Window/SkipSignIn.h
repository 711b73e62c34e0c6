#pragma once
// The sign-in gate's skip action.
#include "State/AccountStore.h"

namespace tavorin {

// The choice to use the application without an account: the window switches at once, and the
// next launch opens the window root directly (not under UI testing, which stores nothing).
void skipSignIn(AccountStore& account);

}  // namespace tavorin
