/*
 * Shows the picker logic's state as a form and passes the user's actions back to it. The
 * constructor creates the fixed rows once; changed() from the logic runs refresh(), which toggles
 * rows, refills the subscription list and rebuilds the template sections when the items differ.
 * The first show event starts the logic through appear(). A chosen template travels from its
 * button to the logic and on to onSelect, and the dialog closes after that.
 */
#include "Editors/Connection/EnterpriseTemplatePickerView.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editors/Connection/EditorFields.h"
#include "Editors/Connection/EnterpriseTemplatePickerLogic.h"
#include "Kit/BusyRow.h"
#include "Kit/FormActionButton.h"
#include "Kit/FormMessage.h"
#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"
#include "State/AppModel.h"
#include "clientcore/CredentialReuse.h"
#include "clientcore/EnterpriseConfiguration.h"

namespace tavorin {

using clientcore::ConnectionTemplate;

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Plain text keeps markup in names or downloaded data literal, as QLabel would otherwise guess the
// format. Wrapping keeps long text from widening the sheet.
QLabel* plain(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QString serverText(const ConnectionTemplate& item) {
    // A gateway has its own display form; when none is available, and for other kinds, host and
    // port are joined, so host gw with port 443 reads gw:443.
    if (item.kind == clientcore::ProxyKind::fortinet) {
        if (const auto gateway = item.gateway()) return qt(gateway->displayAddress());
    }
    return qt(item.host + ":" + std::to_string(item.port));
}

}  // namespace

EnterpriseTemplatePicker::EnterpriseTemplatePicker(AppModel& model,
                                                   std::function<void(const ConnectionTemplate&)> onSelect,
                                                   QWidget* parent, EnterpriseTemplatePickerLogic* logic)
    : QDialog(parent),
      logic_(logic ? logic
                   : new EnterpriseTemplatePickerLogic(model.snapshot().subscriptions,
                                                       model.sharedCredentials())) {
    // The dialog becomes the owner even of a logic passed in, so the caller must not delete it or
    // use it after the dialog is gone.
    logic_->setParent(this);
    SheetFrame frame = frameSheet(*this, QStringLiteral("enterpriseTemplatePicker"), screenText("配置模板"));
    QPushButton* done =
        frame.bar->addConfirmation(screenText("完成"), QStringLiteral("doneEnterpriseTemplates"));
    // This closes with the same result as choosing a template, so the caller learns of a choice
    // only through onSelect.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);

    auto* form = new GlassForm;
    GlassFormSection* top = form->addSection();
    top->addRow(new SectionNote(
        screenText("管理员为你的账户分配配置模板。选用后仍需在本机填写此协议所需的本机认证信息。")));
    subscription_ = EditorFields::picker(screenText("个人订阅"), QStringLiteral("enterpriseSubscription"));
    // activated comes only from the user, so refilling the entries in refresh() does not select
    // again.
    connect(subscription_, &QComboBox::activated, this, [this](int index) {
        logic_->select(clientcore::Uuid::parse(EditorFields::valueAt(*subscription_, index)));
    });
    top->addRow(screenText("个人订阅"), subscription_);
    refresh_ = makeFormActionButton(screenText("刷新模板"), QStringLiteral("refreshEnterpriseTemplates"));
    connect(refresh_, &QPushButton::clicked, logic_, &EnterpriseTemplatePickerLogic::refresh);
    top->addRow(refresh_);
    none_ = plain(screenText("尚未添加 Pellux 个人订阅。请先在配置页添加订阅，或返回手动填写连接信息。"));
    none_->setObjectName(QStringLiteral("enterpriseNoSubscriptions"));
    top->addRow(none_);

    loading_ = form->addSection();
    loading_->addRow(busyRow(screenText("正在读取配置模板…")));

    errorSection_ = form->addSection();
    error_ = plain(QString());
    error_->setObjectName(QStringLiteral("enterpriseTemplateError"));
    errorSection_->addRow(error_);

    empty_ = form->addSection();
    QLabel* emptyText = plain(screenText("此账户暂无获授权的配置模板，请联系管理员分配。"));
    emptyText->setObjectName(QStringLiteral("enterpriseNoTemplates"));
    empty_->addRow(emptyText);

    templates_ = new QWidget;
    auto* templatesLayout = new QVBoxLayout(templates_);
    templatesLayout->setContentsMargins(0, 0, 0, 0);
    templatesLayout->setSpacing(6);
    form->addBlock(templates_);
    frame.layout->addWidget(form, 1);

    connect(logic_, &EnterpriseTemplatePickerLogic::changed, this, &EnterpriseTemplatePicker::refresh);
    connect(logic_, &EnterpriseTemplatePickerLogic::chosen, this, std::move(onSelect));
    connect(logic_, &EnterpriseTemplatePickerLogic::dismissRequested, this, &QDialog::accept);
    // setSubscriptions() ignores an equal list, so snapshots that leave the subscriptions as they
    // were cost no credential reads.
    connect(&model, &AppModel::snapshotChanged, this,
            [this, &model] { logic_->setSubscriptions(model.snapshot().subscriptions); });
    refresh();
}

void EnterpriseTemplatePicker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets another show event when it is shown again after hiding; without the flag
    // appear() would read the credentials anew.
    if (appeared_) return;
    appeared_ = true;
    logic_->appear();
}

void EnterpriseTemplatePicker::done(int result) {
    // accept(), reject() and closing the window all arrive here, so this one call stops the
    // download on each path.
    logic_->close();
    QDialog::done(result);
}

void EnterpriseTemplatePicker::refresh() {
    const auto& eligible = logic_->eligible();
    const bool any = !eligible.empty();
    GlassFormSection::setRowVisible(subscription_->parentWidget(), any);
    GlassFormSection::setRowVisible(refresh_, any);
    GlassFormSection::setRowVisible(none_, !any);
    // The first entry stands for no selection. With two eligible subscriptions the list has three
    // entries.
    std::vector<std::pair<QString, QString>> entries{{screenText("请选择"), QString()}};
    for (const auto& subscription : eligible)
        entries.emplace_back(qt(subscription.name), qt(subscription.id.text()));
    const auto& selected = logic_->selectedID();
    EditorFields::showEntries(*subscription_, entries, selected ? qt(selected->text()) : QString());
    refresh_->setEnabled(logic_->canRefresh());
    loading_->setVisible(logic_->loading());
    showFormMessage(*error_, logic_->error(), FormMessageTone::error, errorSection_);
    empty_->setVisible(logic_->showsEmpty());
    rebuildTemplates();
}

void EnterpriseTemplatePicker::rebuildTemplates() {
    // changed() also reports loading and selection changes; rebuilding then would discard the
    // widgets and any text selected in a pin.
    if (logic_->items() == shown_) return;
    shown_ = logic_->items();
    QLayout* layout = templates_->layout();
    // takeAt() hands over the layout item, which does not own its widget, so both are deleted; it
    // returns null once the layout is empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ConnectionTemplate& item : logic_->items()) {
        layout->addWidget(GlassForm::sectionHeader(qt(item.name)));
        auto* section = new GlassFormSection;
        const auto row = [section](const QString& title, const QString& value) {
            QLabel* shown = plain(value);
            shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            section->addRow(title, shown);
        };
        row(screenText("协议"), qt(std::string(clientcore::ConnectionDefaults::label(item.kind))));
        row(screenText("服务器"), serverText(item));
        if (!item.authGroup.empty()) row(screenText("认证组"), qt(item.authGroup));
        // Caption and key are stacked in one row instead of standing side by side, and the key can
        // be selected for copying.
        if (!item.serverPin.empty()) {
            auto* pin = new QWidget;
            auto* pinLayout = new QVBoxLayout(pin);
            pinLayout->setContentsMargins(0, 0, 0, 0);
            pinLayout->addWidget(plain(screenText("管理员提供的固定公钥")));
            QLabel* value = plain(qt(item.serverPin));
            QFont mono = KitLook::caption();
            mono.setFamily(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            value->setFont(mono);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            pinLayout->addWidget(value);
            section->addRow(pin);
        }
        if (!item.testURL.empty()) row(screenText("目标网络检测"), qt(item.testURL));
        QPushButton* use = makeFormActionButton(
            screenText("使用此模板"), QStringLiteral("useEnterpriseTemplate-") + QString::number(item.id));
        // item is captured by copy, because the loop's reference points into the logic's list,
        // which restart() clears.
        connect(use, &QPushButton::clicked, logic_, [this, item] { logic_->choose(item); });
        section->addRow(use);
        layout->addWidget(section);
    }
}

}  // namespace tavorin
