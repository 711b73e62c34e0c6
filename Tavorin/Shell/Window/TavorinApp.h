#pragma once
// The running application: the one account store of the process, the main window (the
// sign-in gate, then the window root) and the tray menu, which lives as long as the process.
#include <QObject>
#include <memory>

#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "State/AccountStore.h"

class QApplication;

namespace tavorin {

class MainWindow;
class MenuBarTray;
class WindowTreeDump;

class TavorinApp : public QObject {
    Q_OBJECT
   public:
    // The process-wide settings: the dark Fusion look, and no quitting when the last window
    // closes (the tray keeps the application running).
    static void configure(QApplication& application);

    // The account store reads its token and "pelluxAuthSkipped" here; nothing is shown yet.
    explicit TavorinApp(Preferences& defaults = Preferences::standard(),
                        LaunchArguments arguments = LaunchArguments::current());
    ~TavorinApp() override;

    // Shows the main window and the tray; under "--ui-testing" also starts describing the
    // windows for the test that drives them.
    void start();

    AccountStore& account() { return account_; }
    MainWindow& window() { return *window_; }
    MenuBarTray& tray() { return *tray_; }

   private:
    Preferences& defaults_;
    LaunchArguments arguments_;
    AccountStore account_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MenuBarTray> tray_;
    std::unique_ptr<WindowTreeDump> windowTree_;
};

}  // namespace tavorin
