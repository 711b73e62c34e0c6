#pragma once
// The account section at the top of "我的", filling one form section: signed in, the account
// row with the name and plan lines, "退出登录", "删除账户" (after a confirmation) and the
// deletion's error line; signed out, one row that opens the sign-in screen as a sheet. The
// rows all live in the section and are shown or hidden as the state changes; binds to
// AccountSectionLogic.
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QLabel;
class QPushButton;
class QWidget;

namespace tavorin {

class AccountSectionLogic;
class AccountStore;
class ClientFeatures;
class Clock;
class GlassFormSection;

class AccountSection final : public QObject {
    Q_OBJECT
   public:
    // The section, the store and the clock must outlive this; it is a child of the section.
    AccountSection(GlassFormSection& section, AccountStore& account, ClientFeatures& features, Clock& clock);

    AccountSectionLogic& logic() const { return *logic_; }
    QDialog* authSheet() const { return authSheet_; }
    QMessageBox* deletionDialog() const { return deletion_; }

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    void show();
    void openAuth();
    void confirmDeletion();

    GlassFormSection& section_;
    ClientFeatures& features_;
    Clock& clock_;
    AccountSectionLogic* logic_;
    QWidget* signInRow_;
    QLabel* signInDetail_;
    QWidget* accountRow_;
    QLabel* name_;
    QLabel* plan_;
    QPushButton* logout_;
    QPushButton* delete_;
    QLabel* error_;
    QPointer<QDialog> authSheet_;
    QPointer<QMessageBox> deletion_;
};

}  // namespace tavorin
