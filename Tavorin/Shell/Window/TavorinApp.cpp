/*
 * Sets up the process-wide Qt settings, then owns the account store, the main window and the tray,
 * and decides when the process ends. configure() works on the QApplication alone; the constructor
 * builds everything hidden and start() shows it. Closing the window and losing the tray both lead
 * to quitting, but only when no tray is left to bring the window back.
 */
#include "Shell/Window/TavorinApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "Kit/ButtonKeys.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxMark.h"
#include "Kit/ScreenText.h"
#include "Platform/AppMessages.h"
#include "Shell/Tray/MenuBarTray.h"
#include "Shell/Tray/TrayPresence.h"
#include "Shell/Window/MainWindow.h"
#include "Shell/Window/WindowTreeDump.h"

namespace tavorin {

void TavorinApp::configure(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("Tavorin"));
    QApplication::setOrganizationName(QStringLiteral("Tavorin"));
    // The desktop shows "<title> — Pellux" for a titled window and "Pellux" for one without.
    QApplication::setApplicationDisplayName(screenText("Pellux"));
    QApplication::setWindowIcon(PelluxMark::icon());
    // The application decides: closing the window quits only without a tray (TavorinApp::start).
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's file and picture choosers speak the language of the application's own texts.
    auto* qtTexts = new QTranslator(&application);
    // The translator is installed only if its file loads; otherwise Qt's own texts stay
    // untranslated and the start goes on.
    if (qtTexts->load(QLocale(QString::fromStdString(interfaceLanguage())), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTexts);
    KitLook::apply(application);
    ButtonKeys::install(application);
}

// Members are built in the header's order: the store needs the preferences and arguments, the
// window needs the store. The tray's callback uses window_, which is destroyed after the tray.
TavorinApp::TavorinApp(Preferences& defaults, LaunchArguments arguments, std::function<bool()> trayAvailable)
    : defaults_(defaults),
      arguments_(std::move(arguments)),
      account_(AppAccountAPI(), defaults_, arguments_),
      window_(std::make_unique<MainWindow>(account_)),
      tray_(std::make_unique<MenuBarTray>(std::make_unique<MenuBarContent>(),
                                          [this] { window_->bringForward(); })),
      trayPresence_(std::make_unique<TrayPresence>(std::move(trayAvailable))) {
    connect(trayPresence_.get(), &TrayPresence::changed, this, &TavorinApp::followTray);
    connect(window_.get(), &MainWindow::closed, this, [this] {
        if (!trayPresence_->available()) QCoreApplication::quit();
    });
}

// Defined here because the header only forward-declares the owned types, and unique_ptr needs them
// complete to delete them.
TavorinApp::~TavorinApp() = default;

void TavorinApp::start() {
    started_ = true;
    window_->show();
    tray_->show();
    if (!arguments_.uiTesting()) return;
    if (const auto file = WindowTreeDump::defaultFile())
        windowTree_ = std::make_unique<WindowTreeDump>(*file);
}

void TavorinApp::followTray(bool available) {
    // Before start() the window is not visible either, so without started_ an early report of a
    // missing tray would end the process before it showed anything.
    if (started_ && !available && !window_->isVisible()) QCoreApplication::quit();
}

}  // namespace tavorin
