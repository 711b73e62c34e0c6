/*
 * Builds the dialog's form once, then ties it to the logic in both directions. A turned switch
 * calls a setter on the logic, and the logic's change of options or of error comes back to
 * refresh(), which reads everything from the logic again. The switches hold no truth of their own:
 * what they show is whatever the logic last said.
 */
#include "Screens/Configuration/TunnelOptionsView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/FormMessage.h"
#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainLabel.h"
#include "Kit/ScreenText.h"
#include "Screens/Configuration/TunnelOptionsLogic.h"
#include "Screens/Configuration/TunnelPageFrame.h"

namespace tavorin {
namespace {

constexpr int formMaximumWidth = 760;

QCheckBox* makeSwitch(const QString& text, const QString& identifier) {
    auto* box = new QCheckBox(text);
    box->setObjectName(identifier);
    box->setAccessibleName(text);
    return box;
}

}  // namespace

TunnelOptionsView::TunnelOptionsView(TunnelOptions options, QWidget* parent, Preferences& defaults)
    : QDialog(parent),
      logic_(new TunnelOptionsLogic(options, defaults, this)),
      killSwitch_(makeSwitch(screenText("断网保护"), QStringLiteral("killSwitch"))),
      flushDNS_(makeSwitch(screenText("切网后刷新系统 DNS 缓存"), QStringLiteral("flushDNS"))) {
    QVBoxLayout* layout = frameTunnelPage(*this, QStringLiteral("tunnelOptionsPage"), screenText("连接保护"),
                                          QStringLiteral("closeTunnelOptions"));

    auto* form = new GlassForm;
    form->setMaximumWidth(formMaximumWidth);
    form->addSection(
            {}, screenText(
                    "开启后，VPN 连接期间全部流量都必须经过隧道；隧道不通时设备无法联网，直到恢复或手动断开 "
                    "VPN。局域网设备（投屏、打印机）不受影响。"))
        ->addRow(killSwitch_);
    form->addSection(
            screenText("实验性"),
            screenText(
                "网络切换后重新下发隧道设置，让系统丢弃旧网络下的解析结果。切换瞬间状态会短暂显示为重连。"
                "遇到切网后连接变慢或中断，请关闭此项。"))
        ->addRow(flushDNS_);
    // Under the switches: why the last turn did not hold.
    auto* errorSection = form->addSection();
    errorSection_ = errorSection;
    error_ = plainLabel(KitLook::caption(), SystemColors::red(), QStringLiteral("tunnelOptionsError"));
    errorSection->addRow(error_);
    auto* effect = new QLabel(screenText("两项设置在下次手动连接时生效，对 SSL-VPN 节点不起作用。"));
    effect->setObjectName(QStringLiteral("tunnelOptionsEffect"));
    // Plain text is set outright, since a label left on its default would read text that looks
    // like markup as rich text.
    effect->setTextFormat(Qt::PlainText);
    effect->setWordWrap(true);
    effect->setFont(KitLook::caption());
    QPalette colours = effect->palette();
    colours.setColor(QPalette::WindowText, SystemColors::secondary());
    effect->setPalette(colours);
    form->addSection()->addRow(effect);
    auto* centred = new QHBoxLayout;
    centred->addWidget(form);
    layout->addLayout(centred, 1);
    // The layout finds the form by its pointer, so the alignment can be set only after
    // addWidget(). It centres the form once the page is wider than formMaximumWidth.
    centred->setAlignment(form, Qt::AlignHCenter);

    // The first fill comes before the connects. A box starts unchecked, so an option that is on
    // makes setChecked(true) emit toggled; connected already, that would call the setter with the
    // value just read.
    refresh();
    connect(killSwitch_, &QCheckBox::toggled, logic_, &TunnelOptionsLogic::setKillSwitch);
    connect(flushDNS_, &QCheckBox::toggled, logic_, &TunnelOptionsLogic::setFlushDNSOnNetworkChange);
    connect(logic_, &TunnelOptionsLogic::optionsChanged, this, &TunnelOptionsView::refresh);
    connect(logic_, &TunnelOptionsLogic::errorChanged, this, &TunnelOptionsView::refresh);
}

void TunnelOptionsView::refresh() {
    // setChecked() emits toggled only on a real change, so the answer to a user's turn ends here.
    // If the logic holds another value than the box, the box turns back.
    killSwitch_->setChecked(logic_->options().killSwitch);
    flushDNS_->setChecked(logic_->options().flushDNSOnNetworkChange);
    showFormMessage(*error_, logic_->error(), FormMessageTone::error, errorSection_);
}

}  // namespace tavorin
