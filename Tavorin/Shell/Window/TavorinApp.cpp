#include "Shell/Window/TavorinApp.h"

#include <QApplication>

#include "Shell/Kit/KitLook.h"
#include "Shell/Window/MainWindow.h"
#include "Shell/Tray/MenuBarTray.h"
#include "Shell/Window/WindowTreeDump.h"

namespace tavorin {

void TavorinApp::configure(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("Tavorin"));
    QApplication::setOrganizationName(QStringLiteral("Tavorin"));
    QApplication::setQuitOnLastWindowClosed(false);
    KitLook::apply(application);
}

TavorinApp::TavorinApp(Preferences& defaults, LaunchArguments arguments)
    : defaults_(defaults),
      arguments_(std::move(arguments)),
      account_(AppAccountAPI(), defaults_, arguments_),
      window_(std::make_unique<MainWindow>(account_)),
      tray_(std::make_unique<MenuBarTray>(std::make_unique<MenuBarContent>(),
                                          [this] { window_->bringForward(); })) {}

TavorinApp::~TavorinApp() = default;

void TavorinApp::start() {
    window_->show();
    if (!arguments_.uiTesting()) return;
    if (const auto file = WindowTreeDump::defaultFile()) windowTree_ = std::make_unique<WindowTreeDump>(*file);
}

}  // namespace tavorin
