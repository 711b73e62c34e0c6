/*
 * Builds the page's controls and keeps them in step with the logic in both directions. User input
 * goes to the logic's setters; its change signals lead back to refresh, which writes the whole
 * state into the controls again. The name editor is the exception: it is filled once and from then
 * on only sends its text. Saving is started without waiting, and its progress and outcome arrive
 * through the same signals.
 */
#include "Screens/Configuration/OnDemandView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/FormMessage.h"
#include "Kit/GlassForm.h"
#include "Kit/GlassTextArea.h"
#include "Kit/KitLook.h"
#include "Kit/PrimaryGlowButton.h"
#include "Kit/ScreenText.h"
#include "Screens/Configuration/OnDemandLogic.h"
#include "Screens/Configuration/TunnelPageFrame.h"

namespace tavorin {
namespace {

using Action = OnDemandSettings::Action;
// Sets the order of the entries in both pickers.
constexpr Action actions[] = {Action::connect, Action::disconnect, Action::ignore};
// As tall as the page allows: at the sheet's default size the save button and its result
// line stay in view under it.
constexpr int editorHeight = 90;

QComboBox* actionPicker(const QString& title, const QString& identifier) {
    auto* picker = new QComboBox;
    picker->setObjectName(identifier);
    picker->setAccessibleName(title);
    // Each entry carries its action as data, so selection and reading do not depend on the order
    // of the entries.
    for (const Action action : actions)
        picker->addItem(QString::fromStdString(label(action)), static_cast<int>(action));
    return picker;
}

Action actionAt(const QComboBox& picker) { return static_cast<Action>(picker.currentData().toInt()); }

}  // namespace

QString OnDemandView::secondNetworkLabel() { return screenText("有线网络"); }

OnDemandView::OnDemandView(VPNController& vpn, QWidget* parent, Preferences& defaults)
    : QDialog(parent),
      logic_(new OnDemandLogic(vpn, defaults, this)),
      enabled_(new QCheckBox(screenText("启用自动连接"))),
      wifi_(actionPicker(screenText("Wi-Fi"), QStringLiteral("onDemandWifi"))),
      cellular_(actionPicker(secondNetworkLabel(), QStringLiteral("onDemandEthernet"))),
      ssids_(makeGlassTextArea(QStringLiteral("trustedSSIDs"), screenText("在这些 Wi-Fi 下断开"))),
      save_(new PrimaryGlowButton(screenText("保存"))),
      message_(new QLabel) {
    QVBoxLayout* layout = frameTunnelPage(*this, QStringLiteral("onDemandPage"), screenText("自动连接"),
                                          QStringLiteral("closeOnDemand"));

    auto* form = new GlassForm;
    enabled_->setObjectName(QStringLiteral("onDemandEnabled"));
    enabled_->setAccessibleName(enabled_->text());
    form->addSection({}, screenText("由系统在后台按网络自动连接或断开，无需打开 "
                                    "Pellux。手动断开会暂停自动连接，下次手动连接时恢复。"))
        ->addRow(enabled_);
    GlassFormSection* kinds = form->addSection(screenText("按网络类型"));
    kinds->addRow(screenText("Wi-Fi"), wifi_);
    kinds->addRow(secondNetworkLabel(), cellular_);
    ssids_->setFixedHeight(editorHeight);
    // Filled here and not in refresh: setting the text again would move the cursor and clear the
    // undo history while the user types.
    ssids_->setPlainText(QString::fromStdString(logic_->ssidText()));
    form->addSection(
            screenText("在这些 Wi-Fi 下断开"),
            screenText("每行一个 Wi-Fi 名称（区分大小写），例如家里或公司的网络。优先于上面的 Wi-Fi 设置。"))
        ->addRow(ssids_);

    save_->setObjectName(QStringLiteral("saveOnDemand"));
    save_->setAccessibleName(screenText("保存"));
    message_->setObjectName(QStringLiteral("onDemandMessage"));
    // Error texts may contain angle brackets or ampersands; as plain text they are shown as they
    // are instead of being read as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(KitLook::caption());
    // Button and result line share one widget, so the form treats them as a single row.
    auto* action = new QWidget;
    auto* actionLayout = new QVBoxLayout(action);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->addWidget(save_);
    actionLayout->addWidget(message_);
    form->addSection()->addRow(action);
    layout->addWidget(form, 1);

    // Runs before the connections are made, so filling the controls for the first time sends
    // nothing back to the logic.
    refresh();
    connect(enabled_, &QCheckBox::toggled, logic_, &OnDemandLogic::setEnabled);
    // activated fires only when the user picks an entry, so the index set by refresh does not come
    // back as an edit. The check box's toggled does fire for refresh, but by then the value equals
    // the logic's and is ignored.
    connect(wifi_, &QComboBox::activated, this, [this] { logic_->setWifi(actionAt(*wifi_)); });
    connect(cellular_, &QComboBox::activated, this, [this] { logic_->setCellular(actionAt(*cellular_)); });
    connect(ssids_, &QPlainTextEdit::textChanged, this,
            [this] { logic_->setSSIDText(ssids_->toPlainText().toStdString()); });
    // The empty continuation is enough because the result comes through the logic's signals.
    // refresh disables the button while saving, so a second click cannot start another save.
    connect(save_, &QPushButton::clicked, this, [this] { QCoro::connect(logic_->save(), this, [] {}); });
    // The three signals share one signature, so one loop can connect them. ssidTextChanged is left
    // out, since the editor is its source.
    for (auto changed :
         {&OnDemandLogic::settingsChanged, &OnDemandLogic::messageChanged, &OnDemandLogic::savingChanged})
        connect(logic_, changed, this, &OnDemandView::refresh);
}

void OnDemandView::refresh() {
    const OnDemandSettings& settings = logic_->settings();
    enabled_->setChecked(settings.enabled);
    // Looks the entry up by its data: a stored disconnect finds row 1, as the second entry of
    // actions. A value without an entry gives -1, which leaves the picker without a selection.
    wifi_->setCurrentIndex(wifi_->findData(static_cast<int>(settings.wifi)));
    cellular_->setCurrentIndex(cellular_->findData(static_cast<int>(settings.cellular)));
    // Switching off only greys these controls out; their values stay in the logic and return when
    // it is switched on again.
    wifi_->setEnabled(settings.enabled);
    cellular_->setEnabled(settings.enabled);
    ssids_->setEnabled(settings.enabled);
    const bool saving = logic_->saving();
    save_->setEnabled(!saving);
    save_->setBusy(saving);
    showFormMessage(*message_, logic_->message(), logic_->messageTone());
}

}  // namespace tavorin
