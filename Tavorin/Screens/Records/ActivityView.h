#pragma once
// The tab "记录": a segmented control over the panes of live requests (with a search), traffic
// figures (live, per route, per network today and since the last reset, with "清零统计") and
// the event log (with "刷新"). Counts itself a statistics observer while it is in view.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QStackedWidget;

namespace tavorin {

class ActivityLogic;
class AppModel;
class GlassFormSection;
class RequestListModel;
class SegmentedControl;
class TrafficLedger;
class VPNController;

class ActivityView final : public QWidget {
    Q_OBJECT
   public:
    ActivityView(AppModel& model, VPNController& vpn, TrafficLedger& ledger, QWidget* parent = nullptr);
    ~ActivityView() override;

    ActivityLogic& logic() const { return *logic_; }
    RequestListModel& requests() const { return *requests_; }
    QListView& requestList() const { return *requestList_; }
    // The reset confirmation while it is shown.
    QMessageBox* resetConfirmation() const { return confirmation_; }

   protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

   private:
    QWidget* buildRequests();
    QWidget* buildTraffic();
    QWidget* buildEvents();
    void refreshRequests();
    void refreshTraffic();
    void confirmReset();

    ActivityLogic* logic_;
    RequestListModel* requests_;
    SegmentedControl* panes_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QStackedWidget* requestStates_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* requestList_ = nullptr;
    GlassFormSection* live_ = nullptr;
    QLabel* notConnected_ = nullptr;
    std::array<QLabel*, 4> liveValues_{};
    std::array<QWidget*, 4> liveRows_{};
    GlassFormSection* routes_ = nullptr;
    std::array<QLabel*, 2> routeTitles_{};
    std::array<QLabel*, 2> routeValues_{};
    GlassFormSection* today_ = nullptr;
    GlassFormSection* allTime_ = nullptr;
    std::array<QWidget*, 3> todayRows_{};
    std::array<QLabel*, 3> todayValues_{};
    std::array<QWidget*, 3> allTimeRows_{};
    std::array<QLabel*, 3> allTimeValues_{};
    QLabel* ledgerError_ = nullptr;
    QLabel* networkNote_ = nullptr;
    QPlainTextEdit* logs_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace tavorin
