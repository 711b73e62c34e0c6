#pragma once
// The sheet "添加节点": binds the editor, the file and picture choosers, the subscription
// question and the subscription sheet to ImportLogic. Window-modal.
#include <QDialog>
#include <QPointer>
#include <filesystem>
#include <functional>

class QFileDialog;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tavorin {

class AppModel;
class ClientFeatures;
class ImportLogic;
class SectionNote;
class SubscriptionImportView;

class ImportView final : public QDialog {
    Q_OBJECT

   public:
    ImportView(AppModel& model, ClientFeatures& features, QWidget* parent = nullptr);
    ~ImportView() override;

    ImportLogic& logic() const { return *logic_; }
    // The subscription sheet while it is shown.
    SubscriptionImportView* subscriptionSheet() const { return subscriptionSheet_; }

    // The name filter of the picture chooser: every format the installed image plugins read.
    static QString pictureFilter();
    // The choosers this sheet opens, window-modal over `parent`.
    static QFileDialog* makeFileChooser(QWidget* parent);
    static QFileDialog* makePictureChooser(QWidget* parent);

   private:
    void chooseFile();
    void choosePicture();
    // Opens the chooser; a chosen local file goes down `road`.
    void openChooser(QFileDialog* chooser, std::function<void(const std::filesystem::path&)> road);
    void askAboutSubscription();
    void openSubscriptionSheet();
    void refresh();

    AppModel& model_;
    ClientFeatures& features_;
    ImportLogic* logic_;
    QPlainTextEdit* input_ = nullptr;
    SectionNote* fileNote_ = nullptr;
    QLabel* linkHint_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* errorSection_ = nullptr;
    QPushButton* save_ = nullptr;
    QPointer<QMessageBox> question_;
    QPointer<SubscriptionImportView> subscriptionSheet_;
};

}  // namespace tavorin
