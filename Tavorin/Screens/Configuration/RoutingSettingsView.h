#pragma once
// The page "DNS 与分流规则", pushed from the configuration tab: binds its fields, the rules
// editor, the examples and both buttons to RoutingSettingsLogic. Each push makes a new page.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tavorin {

class AppModel;
class GlassForm;
class RoutingSettingsLogic;

class RoutingSettingsView final : public QWidget {
    Q_OBJECT
   public:
    RoutingSettingsView(AppModel& model, bool locked, QWidget* parent = nullptr);

    RoutingSettingsLogic& logic() const { return *logic_; }

   private:
    QWidget* buildExamples();
    void showFields();
    void refresh();

    RoutingSettingsLogic* logic_;
    GlassForm* form_;
    QLineEdit* dns_;
    QLineEdit* bootstrap_;
    QPlainTextEdit* rules_;
    QPushButton* update_;
    QProgressBar* updating_;
    QPushButton* examplesToggle_;
    QWidget* examples_ = nullptr;
    QPushButton* save_;
    QProgressBar* saving_;
    QLabel* message_;
};

}  // namespace tavorin
