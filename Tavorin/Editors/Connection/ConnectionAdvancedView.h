#pragma once
// The content of the group "高级设置" for one kind: the name row and the kind's rows, bound
// to the editor's draft. The editor builds it anew whenever the kind changes, so every row's
// own state starts afresh.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace tavorin {

class ConnectionEditorLogic;
class MetadataChoiceRow;

class ConnectionAdvancedView final : public QWidget {
    Q_OBJECT

   public:
    explicit ConnectionAdvancedView(ConnectionEditorLogic& logic, QWidget* parent = nullptr);

    // Follows the draft, the saved nodes and the pin trust.
    void refresh();

   private:
    void buildGatewayRows();
    void buildTlsRows();
    QWidget* labelled(const QString& title, QWidget* control);
    void showRow(QWidget* row, bool visible, MetadataChoiceRow* choice = nullptr);

    ConnectionEditorLogic& logic_;
    QLineEdit* name_ = nullptr;
    MetadataChoiceRow* authGroup_ = nullptr;
    MetadataChoiceRow* pin_ = nullptr;
    QCheckBox* manualPin_ = nullptr;
    MetadataChoiceRow* testURL_ = nullptr;
    QCheckBox* tls_ = nullptr;
    MetadataChoiceRow* serverName_ = nullptr;
    QComboBox* alpn_ = nullptr;
    QComboBox* transport_ = nullptr;
    MetadataChoiceRow* wsPath_ = nullptr;
    MetadataChoiceRow* wsHost_ = nullptr;
    MetadataChoiceRow* grpc_ = nullptr;
    QComboBox* security_ = nullptr;
    QLabel* alterLabel_ = nullptr;
    QSpinBox* alterID_ = nullptr;
    QComboBox* flow_ = nullptr;
    QComboBox* packetEncoding_ = nullptr;
};

}  // namespace tavorin
