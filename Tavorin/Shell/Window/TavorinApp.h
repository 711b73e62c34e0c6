#pragma once
// The running application: the one account store of the process, the main window (the
// sign-in gate, then the window root) and the tray menu, which lives as long as the process.
#include <QObject>
#include <functional>
#include <memory>

#include "Platform/LaunchArguments.h"
#include "Platform/Preferences.h"
#include "State/AccountStore.h"

class QApplication;

namespace tavorin {

class MainWindow;
class MenuBarTray;
class TrayPresence;
class WindowTreeDump;

class TavorinApp : public QObject {
    Q_OBJECT
   public:
    // The process-wide settings: the dark Fusion look, the name "Pellux" and the mark as the
    // icon of every window, and Qt's own dialogs in the application's language.
    static void configure(QApplication& application);

    // The account store reads its token and "pelluxAuthSkipped" here; nothing is shown yet.
    // `trayAvailable` asks whether the desktop shows tray icons (the desktop itself unless
    // given).
    explicit TavorinApp(Preferences& defaults = Preferences::standard(),
                        LaunchArguments arguments = LaunchArguments::current(),
                        std::function<bool()> trayAvailable = {});
    ~TavorinApp() override;

    // Shows the main window and the tray icon; under "--ui-testing" also starts describing
    // the windows for the test that drives them.
    void start();

    AccountStore& account() { return account_; }
    MainWindow& window() { return *window_; }
    MenuBarTray& tray() { return *tray_; }
    TrayPresence& trayPresence() { return *trayPresence_; }

   private:
    // While a tray shows the icon, closing the window leaves the application running there;
    // without one, nothing could bring the window back, so closing it quits, and a tray that
    // goes away while the window is closed quits too.
    void followTray(bool available);

    Preferences& defaults_;
    LaunchArguments arguments_;
    AccountStore account_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MenuBarTray> tray_;
    std::unique_ptr<TrayPresence> trayPresence_;
    std::unique_ptr<WindowTreeDump> windowTree_;
    bool started_ = false;
};

}  // namespace tavorin
