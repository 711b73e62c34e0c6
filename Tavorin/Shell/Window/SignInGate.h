#pragma once
// The sign-in gate in front of the window root. The sign-in screen itself is not part of the
// application yet; until it is, the gate names it and offers going on without an account.
#include <QWidget>

#include "Platform/Preferences.h"
#include "State/AccountStore.h"

namespace tavorin {

// The choice to use the application without an account: the window switches at once, and the
// next launch opens the window root directly (not under UI testing, which stores nothing).
void skipSignIn(AccountStore& account);

class SignInGate : public QWidget {
    Q_OBJECT
   public:
    explicit SignInGate(AccountStore& account, QWidget* parent = nullptr);
};

}  // namespace tavorin
