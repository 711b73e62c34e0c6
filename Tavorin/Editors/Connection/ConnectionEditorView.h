#pragma once
// The sheet "连接配置" / "编辑连接": binds its form to ConnectionEditorLogic. Window-modal;
// Esc is "取消". Opens the saved-connection and template pickers over itself.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

#include "clientcore/Models.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tavorin {

class AppModel;
class ClientFeatures;
class ConnectionAdvancedView;
class ConnectionEditorLogic;
class GlassForm;
class GlassFormSection;
class SavedEndpointsIndex;

class ConnectionEditorView final : public QDialog {
    Q_OBJECT

   public:
    // Builds the SSL-VPN section "服务器证书" over the editor's logic, while the kind is
    // SSL-VPN; it reads the draft's host and pin, writes a confirmed pin with confirmPin and
    // its failures with setError. Without one the form has no such section.
    using SectionFactory = std::function<QWidget*(ConnectionEditorLogic& logic)>;

    // `endpoints`: the index kept with the model, as ConnectionEditorLogic takes it.
    ConnectionEditorView(AppModel& model, ClientFeatures& features, bool locked,
                         std::optional<clientcore::NodeProfile> existing, QWidget* parent = nullptr,
                         SectionFactory certificateSection = {}, SavedEndpointsIndex* endpoints = nullptr);
    ~ConnectionEditorView() override;

    ConnectionEditorLogic& logic() const { return *logic_; }
    void setLocked(bool locked);
    // The open picker over the editor, if any.
    QDialog* picker() const { return picker_; }

    void done(int result) override;

   private:
    void buildForm(GlassForm& form);
    void refresh();
    void rebuildKindParts();
    void openSaved();
    void openTemplates();
    void openPicker(QDialog* picker);

    ConnectionEditorLogic* logic_;
    ClientFeatures& features_;
    SectionFactory certificateSection_;
    clientcore::ProxyKind builtKind_;
    QPushButton* save_ = nullptr;
    QWidget* formBody_ = nullptr;
    QPushButton* templates_ = nullptr;
    QPushButton* copy_ = nullptr;
    QComboBox* protocol_ = nullptr;
    GlassFormSection* server_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLabel* gatewayCaption_ = nullptr;
    QComboBox* portChoice_ = nullptr;
    QLineEdit* port_ = nullptr;
    QCheckBox* authentication_ = nullptr;
    QLineEdit* username_ = nullptr;
    QComboBox* credentialSource_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* credentialNote_ = nullptr;
    QComboBox* method_ = nullptr;
    QPushButton* advancedToggle_ = nullptr;
    QWidget* advancedHolder_ = nullptr;
    ConnectionAdvancedView* advanced_ = nullptr;
    GlassFormSection* certificateHolder_ = nullptr;
    QPointer<QWidget> certificate_;
    GlassFormSection* managedNote_ = nullptr;
    GlassFormSection* errorSection_ = nullptr;
    QLabel* error_ = nullptr;
    QPointer<QDialog> picker_;
};

}  // namespace tavorin
