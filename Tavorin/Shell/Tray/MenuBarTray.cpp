/*
 * Builds the tray icon's menu and keeps its texts in step with the content object, which holds the
 * state and does the connecting. Clicks go from the menu actions to the content, the window
 * callback or the application; the content's signals come back through refresh, which rewrites the
 * changing lines from scratch.
 */
#include "Shell/Tray/MenuBarTray.h"

#include <QApplication>

#include "Kit/PelluxMark.h"
#include "Kit/ScreenText.h"

namespace tavorin {

QString MenuBarTray::actionText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

MenuBarTray::MenuBarTray(std::unique_ptr<MenuBarContent> content, std::function<void()> openWindows,
                         QObject* parent)
    : QObject(parent), content_(std::move(content)) {
    menu_.setObjectName(QStringLiteral("trayMenu"));
    status_ = menu_.addAction(QString());
    status_->setObjectName(QStringLiteral("trayStatus"));
    // Disabled because the status and error lines are for reading, not clicking.
    status_->setEnabled(false);
    error_ = menu_.addAction(QString());
    error_->setObjectName(QStringLiteral("trayError"));
    error_->setEnabled(false);
    menu_.addSeparator();
    connect_ = menu_.addAction(QString());
    connect_->setObjectName(QStringLiteral("trayConnect"));
    connect_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    menu_.addSeparator();
    QAction* open = menu_.addAction(screenText("打开 Pellux"));
    open->setObjectName(QStringLiteral("trayOpen"));
    QAction* quit = menu_.addAction(screenText("退出 Pellux"));
    quit->setObjectName(QStringLiteral("trayQuit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    icon_.setIcon(PelluxMark::icon());
    icon_.setToolTip(screenText("Pellux"));
    icon_.setContextMenu(&menu_);

    QObject::connect(connect_, &QAction::triggered, content_.get(), &MenuBarContent::pressConnect);
    // The callback must not be empty, as calling an empty std::function throws.
    QObject::connect(open, &QAction::triggered, this,
                     [openWindows = std::move(openWindows)] { openWindows(); });
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    QObject::connect(content_.get(), &MenuBarContent::statusChanged, this, &MenuBarTray::refresh);
    QObject::connect(content_.get(), &MenuBarContent::errorChanged, this, &MenuBarTray::refresh);
    // The three changing actions were added without text, so they are filled before any signal
    // arrives.
    refresh();
}

// Members are destroyed in reverse order, so the icon goes before the menu it uses, and both
// before the content.
MenuBarTray::~MenuBarTray() = default;

void MenuBarTray::show() { icon_.show(); }

void MenuBarTray::refresh() {
    status_->setText(actionText(content_->statusText()));
    // Hiding the action removes the whole line while there is no error; its text is then empty.
    error_->setVisible(content_->error().has_value());
    error_->setText(actionText(content_->error().value_or(std::string())));
    connect_->setText(actionText(content_->connectTitle()));
}

}  // namespace tavorin
