/*
 * Shows a page naming the sign-in screen with a skip button below it. The button marks the account
 * store as skipped, and the window that follows the store then replaces the gate.
 */
#include "Shell/Window/SignInGate.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "Shell/Window/Placeholder.h"
#include "Shell/Window/PlainPage.h"
#include "Shell/Kit/ScreenText.h"

namespace tavorin {

void skipSignIn(AccountStore& account) {
    account.setSkipped(true);
    if (!account.testing()) Preferences::standard().setBoolean(preferencekeys::authSkipped, true);
}

SignInGate::SignInGate(AccountStore& account, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("authView"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PlainPage(placeholderText(screenText("登录与注册")), this), 1);
    auto* skip = new QPushButton(screenText("暂不登录，直接使用"), this);
    skip->setObjectName(QStringLiteral("skipSignIn"));
    layout->addWidget(skip, 0, Qt::AlignHCenter);
    layout->addSpacing(40);
    // The store is captured by reference, so it must outlive this widget; the connection ends with
    // the widget.
    connect(skip, &QPushButton::clicked, this, [&account] { skipSignIn(account); });
}

}  // namespace tavorin
