#pragma once
// The tray icon "Pellux" (the mark) and its menu: the status line, the error line, connect or
// disconnect (Ctrl+K), "打开 Pellux" and "退出 Pellux" (Ctrl+Q). Quitting leaves the tunnel
// as it is.
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "Shell/Tray/MenuBarContent.h"

class QAction;

namespace tavorin {

class MenuBarTray : public QObject {
    Q_OBJECT
   public:
    // `openWindows` brings the application's windows forward; it creates none.
    MenuBarTray(std::unique_ptr<MenuBarContent> content, std::function<void()> openWindows,
                QObject* parent = nullptr);
    ~MenuBarTray() override;

    MenuBarContent& content() const { return *content_; }
    QMenu& menu() { return menu_; }
    QSystemTrayIcon& icon() { return icon_; }
    void show();

    // "&" doubled, so an outside text never becomes a mnemonic.
    static QString actionText(const std::string& text);

   private:
    void refresh();

    std::unique_ptr<MenuBarContent> content_;
    QMenu menu_;
    QSystemTrayIcon icon_;
    QAction* status_;
    QAction* error_;
    QAction* connect_;
};

}  // namespace tavorin
