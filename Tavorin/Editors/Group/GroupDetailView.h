#pragma once
// The page of one proxy group, pushed inside the node picker: "使用此代理组" with the kind's
// note, the members with their delays, and its toolbar "测速" and "编辑" (which opens the group
// editor as a sheet; the page offers them to the bar of the sheet that pushes it), or
// "代理组已删除" once the group is gone. Its window title is the page's title.
// Counts itself a statistics observer while it is in view.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "clientcore/Models.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tavorin {

class AppModel;
class ClientFeatures;
class Clock;
class GroupDetailLogic;
class GroupEditorView;
class GroupMemberModel;
class PickerLatency;
class SectionNote;
class VPNController;

class GroupDetailView final : public QWidget {
    Q_OBJECT
   public:
    GroupDetailView(AppModel& model, ClientFeatures& features, VPNController& vpn,
                    std::unique_ptr<PickerLatency> latency, Clock& clock, clientcore::Uuid groupID,
                    bool locked, QWidget* parent = nullptr);
    ~GroupDetailView() override;

    GroupDetailLogic& logic() const { return *logic_; }
    GroupMemberModel& memberModel() const { return *members_; }
    QListView& list() const { return *list_; }
    GroupEditorView* editor() const;
    Q_INVOKABLE void setLocked(bool locked);

   protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

   private:
    void refresh();
    void edit();

    ClientFeatures& features_;
    GroupDetailLogic* logic_;
    GroupMemberModel* members_;
    QStackedWidget* states_ = nullptr;
    QPushButton* use_ = nullptr;
    SectionNote* note_ = nullptr;
    QLabel* count_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* speedTest_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPointer<GroupEditorView> editor_;
};

}  // namespace tavorin
