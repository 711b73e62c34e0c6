/*
 * Swaps one child widget between the sign-in screen and the window root whenever the account
 * store's gate changes. The model for the next root is prepared ahead of time and handed over when
 * the gate opens, so showContent() must find or make nextModel_ before it chooses a widget.
 */
#include "Shell/Window/MainWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "Platform/AppMessages.h"
#include "Screens/Account/AuthView.h"
#include "Shell/Window/ContentView.h"
#include "Shell/Window/SkipSignIn.h"
#include "State/ClientFeatures.h"

namespace tavorin {

MainWindow::MainWindow(AccountStore& account, QWidget* parent)
    : QWidget(parent), account_(account), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromStdString(localized("Pellux")));
    layout_->setContentsMargins(0, 0, 0, 0);
    setMinimumSize(smallestSize);
    resize(openingSize);
    connect(&account_, &AccountStore::showsGateChanged, this, &MainWindow::showContent);
    showContent();
}

void MainWindow::showContent() {
    const bool gate = account_.showsGate();
    // The right content is already there: with the gate asked for and no root, true equals true
    // and nothing is rebuilt.
    if (content_ && (root_ == nullptr) == gate) return;
    if (content_) {
        layout_->removeWidget(content_);
        // Deleting clears the QPointers, so root_ is null again when the old content was the root.
        delete content_;
    }
    if (!nextModel_) nextModel_ = AppModel::readingInBackground();
    if (gate) {
        content_ = new AuthView(
            ClientFeatures::shared(), account_, clock_, [this] { skipSignIn(account_); }, {}, this);
    } else {
        root_ = new ContentView(account_, std::move(nextModel_), this);
        content_ = root_;
    }
    layout_->addWidget(content_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Q_EMIT closed();
}

void MainWindow::bringForward() {
    // Only the minimized bit is cleared, so a maximized window stays maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

}  // namespace tavorin
