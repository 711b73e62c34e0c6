#pragma once
// The sheet "节点": choose a node, a group or the fastest node; search; test every node's
// latency and order by it; edit, give an upstream to or delete nodes; open a group's page
// and make a new group. Window-modal; binds NodePickerLogic and its list model to the kit's
// glass list, and pushes the group page inside the sheet.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "clientcore/Models.h"

class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QKeyEvent;
class QToolButton;

namespace tavorin {

class ActivityIcon;
class AppModel;
class ClientFeatures;
class NodePickerDelegate;
class NodePickerListModel;
class NodePickerListView;
class NodePickerLogic;
class PickerLatency;

// The sheets and the page the picker opens; each builder makes its widget for the picker
// to show (a sheet as a dialog over it, the group page pushed inside it). A builder left
// empty opens a plain page that names what will be there.
struct NodePickerPages {
    std::function<QDialog*(QWidget* parent, const clientcore::NodeProfile& node, bool locked)>
        connectionEditor;
    std::function<QDialog*(QWidget* parent, const clientcore::NodeProfile& node)> viaPicker;
    std::function<QDialog*(QWidget* parent)> groupEditor;
    // Builds the group page with its own prober, the window's controller and `locked`.
    std::function<QWidget*(const clientcore::Uuid& group, bool locked)> groupPage;
};

class NodePickerView final : public QDialog {
    Q_OBJECT

   public:
    // `latency` is this sheet's own prober, new for every presentation.
    NodePickerView(AppModel& model, ClientFeatures& features, std::unique_ptr<PickerLatency> latency,
                   bool locked, NodePickerPages pages = {}, QWidget* parent = nullptr);
    ~NodePickerView() override;

    NodePickerLogic& logic() const { return *logic_; }
    NodePickerListModel& listModel() const { return *model_; }
    NodePickerDelegate& delegate() const { return *delegate_; }
    QListView& list() const;
    // The window root's flag follows the tunnel and subscription updates while the sheet is open.
    void setLocked(bool locked);

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab in reading order, with the list's rows as two stops: the fastest entry and the
    // groups before the controls on the list's own rows, the nodes after them.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

   private:
    // A control, or the list's rows `firstRow`..`lastRow`.
    struct TabStop {
        QWidget* control;
        int firstRow = -1;
        int lastRow = -1;
    };

    QWidget* buildListPage();
    std::vector<TabStop> tabStops() const;
    void installRowControls();
    void refreshHeader();
    void orderTabs();
    void showMenu(const QPoint& position);
    // Brings into sight the list's row that holds this control.
    void scrollToRowOf(const QWidget& control);
    void openSheet(QDialog* sheet, const QString& placeholder);
    void pushGroupPage(const clientcore::Uuid& id);
    // Back from a pushed page to the list, as its back button and Esc do.
    void popPage();

    std::unique_ptr<PickerLatency> latency_;
    NodePickerLogic* logic_;
    NodePickerListModel* model_;
    NodePickerPages pages_;
    QStackedWidget* stack_ = nullptr;
    NodePickerListView* list_ = nullptr;
    NodePickerDelegate* delegate_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* done_ = nullptr;
    QPointer<QWidget> header_;
    QPointer<QPushButton> testButton_;
    QPointer<ActivityIcon> testActivity_;
    QPointer<QToolButton> orderButton_;
    QPointer<QPushButton> newGroupButton_;
    QPointer<QDialog> childSheet_;
    QPointer<QWidget> groupPage_;
};

}  // namespace tavorin
