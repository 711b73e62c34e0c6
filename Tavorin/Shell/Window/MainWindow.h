#pragma once
// The main window: the sign-in gate while the account store asks for it, the window root
// after. Passing the gate builds a fresh root with its own model and controller; closing the
// session again discards that root with everything it owns. The next root's model is made
// with the window, and again when a root is discarded: the profile is read while the gate
// shows, and the home the user passes to has it.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "Platform/Clock.h"
#include "State/AccountStore.h"
#include "State/AppModel.h"

class QCloseEvent;
class QVBoxLayout;

#include "Shell/Window/ContentView.h"

namespace tavorin {

class MainWindow : public QWidget {
    Q_OBJECT
   public:
    static constexpr QSize openingSize{860, 780};
    static constexpr QSize smallestSize{460, 640};

    explicit MainWindow(AccountStore& account, QWidget* parent = nullptr);

    // The window root, absent while the gate is shown.
    ContentView* root() const { return root_; }
    // The shown content: the sign-in screen or the window root.
    QWidget* content() const { return content_; }

    // Shows the window (again, after it was closed) in front of the others.
    void bringForward();

   Q_SIGNALS:
    void closed();

   protected:
    void closeEvent(QCloseEvent* event) override;

   private:
    void showContent();

    AccountStore& account_;
    EventLoopClock clock_;  // the sign-in screen's cooldown
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    QPointer<ContentView> root_;
    std::unique_ptr<AppModel> nextModel_;
};

}  // namespace tavorin
