#pragma once
// The main window's root once the gate is passed: the four tabs, the window's sheets, the
// subscription deletion dialog and the one alert "操作未完成". The logic lives in WindowRoot;
// this widget opens and closes what it asks for.
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Clock.h"
#include "State/AccountStore.h"
#include "clientcore/Models.h"

class QTabWidget;

namespace tavorin {

class AppModel;
class HomePage;
class WindowRoot;

class ContentView : public QWidget {
    Q_OBJECT
   public:
    // Over `model`, which may still be reading the profile.
    ContentView(AccountStore& account, std::unique_ptr<AppModel> model, QWidget* parent = nullptr);
    // With a model of its own, which reads the profile from now.
    explicit ContentView(AccountStore& account, QWidget* parent = nullptr);
    // Over a root made elsewhere (pictures and benchmarks), whose clock must outlive the view.
    explicit ContentView(std::unique_ptr<WindowRoot> root, QWidget* parent = nullptr);
    ~ContentView() override;

    WindowRoot& root() const { return *root_; }
    QTabWidget& tabs() const { return *tabs_; }
    HomePage& home() const { return *home_; }
    // The open sheet, dialog and alert, if any.
    QDialog* sheet() const { return sheet_; }
    QMessageBox* deletionDialog() const { return deletion_; }
    QMessageBox* alert() const { return alert_; }

   protected:
    ContentView(std::unique_ptr<WindowRoot>&& made, std::unique_ptr<AppModel> model, AccountStore& account,
                QWidget* parent);
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    void appearSoon();
    // Opens `sheet` window-modal; when it closes, `closed` resets the flag that opened it.
    void present(QDialog* sheet, std::function<void()> closed);
    void showSheets();
    // The sheet "连接配置" (no node) or "编辑连接", following the window's locked flag.
    QDialog* connectionEditor(QWidget* parent, std::optional<clientcore::NodeProfile> node, bool locked);
    void showChallenge();
    void showDeletion();
    void showAlert();

    EventLoopClock clock_;
    std::unique_ptr<WindowRoot> root_;
    QTabWidget* tabs_;
    HomePage* home_;
    QPointer<QDialog> sheet_;
    std::optional<std::string> challengeShown_;  // the gateway challenge the open sheet answers
    QPointer<QMessageBox> deletion_;
    QPointer<QMessageBox> alert_;
    bool appearing_ = false;
    QPointer<QWindow> exposing_;  // watched for the first frame
};

}  // namespace tavorin
