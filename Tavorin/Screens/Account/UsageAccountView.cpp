/*
 * Shows the account sheet as a form whose sections depend on the record's shape: not loaded,
 * managed or direct. A new record goes to showAccount, which rebuilds the form only when the shape
 * changes and then fills it through showValues; errors, busy state and staleness update the
 * existing widgets. live_ and consentSection_ are null when their sections are absent, and the
 * show functions test them before use. User actions go back to the logic through refresh and
 * updateConsent, and granting consent first passes through a question.
 */
#include "Screens/Account/UsageAccountView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/FormActionButton.h"
#include "Kit/FormMessage.h"
#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"
#include "Kit/PageStack.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainLabel.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"
#include "Kit/Symbols.h"
#include "Platform/AppMessages.h"
#include "Screens/Account/UsageAccountLogic.h"
#include "Screens/Privacy/PrivacySupportView.h"

namespace tavorin {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Stays empty until showValues fills it; the text is kept on one line at the right edge of its
// row.
QLabel* value(const QString& identifier) {
    QLabel* label = plainLabel(KitLook::body(), SystemColors::secondary(), identifier);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* icon(const QString& symbol, const QColor& tint) {
    auto* label = new QLabel;
    label->setPixmap(Symbols::pixmap(symbol, 16, tint, label->devicePixelRatioF()));
    return label;
}

// A symbol followed by its text on one line.
QWidget* labelled(QLabel* symbol, QLabel* text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(symbol);
    layout->addWidget(text, 1);
    return row;
}

QWidget* progress(const QString& text, const QString& identifier) {
    auto* bar = new QProgressBar;
    // An empty range puts the bar in its busy state, which moves without showing a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(80);
    auto* row = new QWidget;
    row->setObjectName(identifier);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(bar);
    QLabel* label = plainLabel(KitLook::body(), SystemColors::secondary());
    label->setText(text);
    layout->addWidget(label, 1);
    return row;
}

QLabel* footnote(const QString& text) {
    QLabel* label = plainLabel(KitLook::caption(), SystemColors::secondary());
    label->setText(text);
    return label;
}

}  // namespace

// The logic is created without a parent here; the constructor this delegates to takes ownership of
// it.
UsageAccountView::UsageAccountView(clientcore::SubscriptionProfile subscription,
                                   std::shared_ptr<const Credentials> credentials, ClientFeatures& features,
                                   Clock& clock, QWidget* parent)
    : UsageAccountView(new UsageAccountLogic(std::move(subscription), std::move(credentials), clock),
                       features, parent) {}

UsageAccountView::UsageAccountView(UsageAccountLogic* logic, ClientFeatures& features, QWidget* parent)
    : QDialog(parent), logic_(logic), features_(features) {
    logic_->setParent(this);
    // Closing deletes the sheet, so it has to be created with new. The logic is its child and goes
    // with it, which cancels a request still running.
    setAttribute(Qt::WA_DeleteOnClose);
    const SheetFrame frame = frameSheet(*this, QStringLiteral("usageAccount"), screenText("账户与用量"));
    QPushButton* done = frame.bar->addConfirmation(screenText("完成"), QStringLiteral("closeUsageAccount"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press this one and close the sheet.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto* root = new QWidget;
    holder_ = new QVBoxLayout(root);
    holder_->setContentsMargins(0, 0, 0, 0);
    // The form lives in a holder page, so a rebuild swaps it inside holder_ and leaves a privacy
    // page pushed on the stack in place.
    stack_ = new PageStack(root);
    frame.layout->addWidget(stack_, 1);

    connect(logic_, &UsageAccountLogic::accountChanged, this, &UsageAccountView::showAccount);
    connect(logic_, &UsageAccountLogic::errorChanged, this, &UsageAccountView::showValues);
    connect(logic_, &UsageAccountLogic::busyChanged, this, &UsageAccountView::showBusy);
    connect(logic_, &UsageAccountLogic::staleChanged, this, &UsageAccountView::showLive);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, logic_,
            [this](Qt::ApplicationState state) { logic_->setActive(state == Qt::ApplicationActive); });
    // The form has to exist before the logic becomes active: setActive starts a load at once, and
    // its busyChanged runs showBusy, which uses widgets made by build.
    showAccount();
    logic_->setActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
}

void UsageAccountView::showAccount() {
    const auto& account = logic_->account();
    // 0 is no account yet, 1 a managed policy, 2 a direct one. The first managed record moves the
    // shape from 0 to 1 and rebuilds; later polls that stay at 1 only replace texts, so the
    // widgets are kept.
    const int shape = !account ? 0 : account->policy.managed ? 1 : 2;
    if (shape != shape_) {
        shape_ = shape;
        build();
    }
    showValues();
}

void UsageAccountView::build() {
    // The old form leaves the layout and the screen at once but is deleted only from the event
    // loop, so a signal handler of one of its buttons that is still running does not lose its
    // sender.
    if (form_) {
        holder_->removeWidget(form_);
        form_->hide();
        form_->deleteLater();
    }
    form_ = new GlassForm;
    holder_->addWidget(form_);
    // The pointers of the form before go with it.
    periods_ = {};
    // Other pointers need no reset: addHeading sets its own in each build, and those of addPlan
    // and addConsent are read only when an account exists or consentSection_ is set, which means
    // this form has made them.
    live_ = nullptr;
    consentSection_ = nullptr;
    addHeading(*form_);
    if (shape_ != 0) {
        addPlan(*form_);
        if (shape_ == 1) {
            addUsage(*form_);
            addLive(*form_);
        } else {
            addDirect(*form_);
        }
        addConsent(*form_);
    }
    QPushButton* privacy =
        makeFormActionButton(screenText("隐私与支持"), QStringLiteral("usagePrivacySupport"));
    // Added for every shape, so privacy and support can be reached before an account has loaded or
    // when loading fails.
    form_->addSection()->addRow(privacy);
    connect(privacy, &QPushButton::clicked, this, [this] {
        stack_->push(new PrivacySupportView(features_), screenText("隐私与支持"),
                     QStringLiteral("backFromPrivacySupport"));
    });
}

// Part of every shape, so the error text and the refresh button are there even if the first load
// fails.
void UsageAccountView::addHeading(GlassForm& form) {
    GlassFormSection* section = form.addSection();
    QLabel* name =
        plainLabel(KitLook::headline(), PelluxTheme::ink(), QStringLiteral("usageSubscriptionName"));
    name->setText(qt(logic_->subscription().name));  // the subscription's own name, verbatim
    section->addRow(name);
    loadingRow_ = progress(screenText("正在读取账户…"), QStringLiteral("usageLoading"));
    section->addRow(loadingRow_);
    error_ = plainLabel(KitLook::body(), SystemColors::red(), QStringLiteral("accountError"));
    section->addRow(error_);
    refresh_ = makeFormActionButton(screenText("刷新用量"), QStringLiteral("refreshAccount"));
    refresh_->setAutoDefault(false);
    section->addRow(refresh_);
    // Not kept: a refresh that ends after the sheet closed writes nothing (the logic is gone).
    connect(refresh_, &QPushButton::clicked, logic_,
            [this] { QCoro::connect(logic_->refresh(), logic_, [] {}); });
}

// Used for managed and direct accounts alike; only the metering row differs, and it is settled
// here because a change of policy.managed rebuilds the form.
void UsageAccountView::addPlan(GlassForm& form) {
    GlassFormSection* section = form.addSection(screenText("我的套餐"));
    user_ = value(QStringLiteral("usageUser"));
    plan_ = value(QStringLiteral("usagePlan"));
    state_ = value(QStringLiteral("usageState"));
    expires_ = value(QStringLiteral("usageExpires"));
    section->addRow(screenText("账户"), user_);
    section->addRow(screenText("套餐"), plan_);
    section->addRow(screenText("状态"), state_);
    section->addRow(screenText("到期时间"), expires_);
    const bool managed = shape_ == 1;
    QLabel* meter = plainLabel(KitLook::body(), PelluxTheme::ink(), QStringLiteral("usageMetering"));
    meter->setText(managed ? screenText("托管计量") : screenText("供应商直连"));
    section->addRow(labelled(
        icon(managed ? QStringLiteral("chart.bar") : QStringLiteral("network"), PelluxTheme::accent()),
        meter));
}

void UsageAccountView::addUsage(GlassForm& form) {
    GlassFormSection* section = form.addSection(screenText("用量 · 按 UTC 重置"));
    // The order has to match the hour, day and month figures in showValues, which pairs them by
    // index. Index 0 is the current hour, and its first line gets the object name
    // usagePeriod0Used.
    const std::array<QString, 3> titles{screenText("本小时"), screenText("今日"), screenText("本月")};
    for (std::size_t index = 0; index < titles.size(); ++index) {
        auto* block = new QWidget;
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 4, 0, 4);
        lines->setSpacing(5);
        QLabel* title = plainLabel(KitLook::headline(), PelluxTheme::ink());
        title->setText(titles[index]);
        lines->addWidget(title);
        const QString prefix = QStringLiteral("usagePeriod%1").arg(index);
        periods_[index] = {
            plainLabel(KitLook::body(), PelluxTheme::ink(), prefix + QStringLiteral("Used")),
            plainLabel(KitLook::body(), PelluxTheme::ink(), prefix + QStringLiteral("Quota")),
            plainLabel(KitLook::caption(), SystemColors::secondary(), prefix + QStringLiteral("Reset"))};
        lines->addWidget(periods_[index].used);
        lines->addWidget(periods_[index].quota);
        lines->addWidget(periods_[index].reset);
        section->addRow(block);
    }
    section->addRow(
        footnote(screenText("统计上下行有效载荷；网关转发前预留额度，网络发送失败可能产生少量多计。仅流经托管"
                            "网关的流量纳入统计，规则直连不计。")));
}

void UsageAccountView::addLive(GlassForm& form) {
    GlassFormSection* section = form.addSection(screenText("当前连接"));
    // Built only together with addUsage, so a non-null live_ also tells showValues that the labels
    // in periods_ exist.
    live_ = new QWidget;
    live_->setObjectName(QStringLiteral("liveFigures"));
    auto* lines = new QVBoxLayout(live_);
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(8);
    liveIcon_ = new QLabel;
    liveStatus_ = plainLabel(KitLook::body(), PelluxTheme::ink(), QStringLiteral("liveStatus"));
    lines->addWidget(labelled(liveIcon_, liveStatus_));
    rates_ = plainLabel(KitLook::body(), PelluxTheme::ink(), QStringLiteral("liveRates"));
    connections_ = plainLabel(KitLook::body(), PelluxTheme::ink(), QStringLiteral("liveConnections"));
    updated_ = plainLabel(KitLook::caption(), SystemColors::secondary(), QStringLiteral("liveUpdated"));
    lines->addWidget(rates_);
    lines->addWidget(connections_);
    lines->addWidget(updated_);
    section->addRow(live_);
}

void UsageAccountView::addDirect(GlassForm& form) {
    GlassFormSection* section = form.addSection(screenText("用量说明"));
    QLabel* text = plainLabel(KitLook::body(), PelluxTheme::ink(), QStringLiteral("directNote"));
    text->setText(
        screenText("此订阅直接连接供应商节点，Pellux 无法核实流量、实时速度或执行小时／日／月额度。"
                   "此处不把缺少统计显示为零用量；请以供应商的统计为准。"));
    section->addRow(text);
    section->addRow(footnote(screenText("应用路由选择“直连”或规则直连时，也不会经过托管网关。")));
}

// Both buttons are created, and showValues then shows the one that fits the current consent, so a
// change of consent needs no rebuild.
void UsageAccountView::addConsent(GlassForm& form) {
    consentSection_ = form.addSection(screenText("可选的域名记录"));
    consentSection_->addRow(footnote(screenText(
        "默认关闭。开启后，仅在托管服务启用记录时保存代理目标域名、连接次数和时间，最多保留 24 "
        "小时；不保存完整 URL、页面内容或浏览历史。IP 目标和 DNS 解析方式可能使域名不可见，记录并不完整。")));
    consentValue_ = value(QStringLiteral("domainConsentState"));
    serverValue_ = value(QStringLiteral("domainLoggingState"));
    consentSection_->addRow(screenText("我的授权"), consentValue_);
    consentSection_->addRow(screenText("服务端记录"), serverValue_);
    withdraw_ =
        makeFormActionButton(screenText("撤回授权并删除域名记录"), QStringLiteral("withdrawDomainConsent"));
    // Changing a copy of the button's own palette replaces its text colour and keeps its other
    // colours.
    QPalette red = withdraw_->palette();
    red.setColor(QPalette::ButtonText, SystemColors::red());
    withdraw_->setPalette(red);
    enable_ = makeFormActionButton(screenText("允许记录目标域名…"), QStringLiteral("enableDomainConsent"));
    for (QPushButton* button : {withdraw_, enable_}) {
        button->setAutoDefault(false);
        consentSection_->addRow(button);
    }
    // Withdrawing is sent without a question, while enabling goes through confirmConsent first.
    connect(withdraw_, &QPushButton::clicked, logic_, [this] { logic_->updateConsent(false); });
    connect(enable_, &QPushButton::clicked, this, &UsageAccountView::confirmConsent);
    submitting_ = progress(screenText("正在提交…"), QStringLiteral("consentSubmitting"));
    consentSection_->addRow(submitting_);
}

// Without an account only the error, the busy state and the heading have anything to show. With
// one, the labels of the plan and consent sections exist, because showAccount has built them for
// this shape.
void UsageAccountView::showValues() {
    const auto& account = logic_->account();
    showFormMessage(*error_, logic_->error(), FormMessageTone::error, error_->parentWidget());
    if (account) {
        user_->setText(qt(account->userName));
        plan_->setText(qt(account->planName));
        state_->setText(qt(UsageAccountLogic::stateName(account->state)));
        expires_->setText(UsageAccountLogic::expiry(account->expiresAt));
        // Direct accounts have no period labels, so their usage figures are skipped.
        if (live_) {
            const std::array<const UsageAccount::Period*, 3> figures{
                &account->usage.hour, &account->usage.day, &account->usage.month};
            for (std::size_t index = 0; index < figures.size(); ++index) {
                const UsageAccountLogic::PeriodLines lines = UsageAccountLogic::period(*figures[index]);
                periods_[index].used->setText(lines.used);
                periods_[index].quota->setText(lines.quota);
                periods_[index].reset->setText(lines.reset);
            }
        }
        const UsageAccount::Policy& policy = account->policy;
        consentValue_->setText(policy.domainConsent ? screenText("已开启") : screenText("未开启"));
        // Recording reads as on only when the account is managed, the service has logging enabled
        // and the user has consented. With logging enabled but no consent it reads as off.
        const bool logging = policy.managed && policy.domainLoggingEnabled && policy.domainConsent;
        serverValue_->setText(logging ? screenText("启用") : screenText("停用"));
        // Visibility is set on the row around the button, so the hidden choice leaves no empty row
        // behind.
        withdraw_->parentWidget()->setVisible(policy.domainConsent);
        enable_->parentWidget()->setVisible(!policy.domainConsent);
    }
    // A rebuild leaves new widgets in their default state, so busy state and live figures are
    // applied again after each fill.
    showBusy();
    showLive();
}

void UsageAccountView::showBusy() {
    const bool loading = logic_->loading();
    // A consent chosen during a load passes from waiting to changing when the load ends. Counting
    // both as busy keeps the controls disabled throughout.
    const bool busy = loading || logic_->changingConsent() || logic_->consentWaiting();
    // Shown only until the first record arrives; later polls would otherwise make the row appear
    // and vanish every few seconds.
    loadingRow_->parentWidget()->setVisible(loading && !logic_->account());
    refresh_->setEnabled(!busy);
    if (consentSection_) {
        // Disabling the section also disables the buttons inside it, so no second consent change
        // can be started from here.
        consentSection_->setEnabled(!busy);
        submitting_->parentWidget()->setVisible(logic_->changingConsent() || logic_->consentWaiting());
        consentSection_->update();
    }
    form_->update();
}

void UsageAccountView::showLive() {
    if (!live_) return;
    // live_ exists only in a form built for a managed record, so the account is present here.
    const UsageAccount::Realtime& figures = logic_->account()->realtime;
    // A new record is drawn before the logic re-reads its staleness, so the first one appears as
    // stale for a moment and is drawn again on staleChanged.
    const bool stale = logic_->stale();
    if (stale) {
        liveIcon_->setPixmap(Symbols::pixmap(QStringLiteral("clock.badge.exclamationmark"), 16,
                                             SystemColors::secondary(), devicePixelRatioF()));
        liveStatus_->setText(screenText("数据已过期，等待刷新"));
    } else {
        liveIcon_->setPixmap(Symbols::pixmap(QStringLiteral("checkmark.circle"), 16, PelluxTheme::success(),
                                             devicePixelRatioF()));
        liveStatus_->setText(screenText("近期网关数据"));
        rates_->setText(
            screenText("上传 %@ · 下载 %@", {UsageAccountLogic::rate(figures.uploadBps).toStdString(),
                                             UsageAccountLogic::rate(figures.downloadBps).toStdString()}));
        connections_->setText(screenText("%lld 个代理连接", {std::to_string(figures.connections)}));
    }
    // Old rates and connection counts are hidden once stale, so they do not pass for current ones.
    // The update time stays visible to tell how old the data is, unless the record has none.
    rates_->setVisible(!stale);
    connections_->setVisible(!stale);
    if (figures.updatedAt)
        updated_->setText(
            screenText("更新时间：%@", {UsageAccountLogic::updatedTime(*figures.updatedAt).toStdString()}));
    updated_->setVisible(figures.updatedAt.has_value());
}

void UsageAccountView::confirmConsent() {
    // consent_ is set while the question is open, so a second click opens no second dialog.
    if (consent_) return;
    const QString title = screenText("允许记录代理目标域名？");
    consent_ = new QMessageBox(
        QMessageBox::Question, title,
        title + QStringLiteral("\n\n") +
            screenText(
                "域名可能反映你使用的服务。此授权为可选项，不影响连接；可随时撤回并删除现存域名记录。"),
        QMessageBox::NoButton, this);
    consent_->setObjectName(QStringLiteral("domainConsentDialog"));
    // With the default automatic format the box would guess whether the text is rich; as plain
    // text the blank line after the title is kept.
    consent_->setTextFormat(Qt::PlainText);
    dialogOfWindow(*consent_);
    consent_->setWindowModality(Qt::WindowModal);
    consent_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* allow = consent_->addButton(screenText("允许，保留最多 24 小时"), QMessageBox::AcceptRole);
    allow->setObjectName(QStringLiteral("confirmDomainConsent"));
    QPushButton* cancel = consent_->addButton(screenText("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDomainConsent"));
    // An auto-default button could become the dialog's default, and a stray Return would then
    // answer the question.
    for (QPushButton* button : {allow, cancel}) button->setAutoDefault(false);
    // open returns at once, so the answer arrives here. Only a click on the allow button grants
    // consent; cancelling or pressing Escape changes nothing. The pointer is cleared because the
    // box deletes itself on closing, and a later click may then ask again.
    connect(consent_, &QMessageBox::finished, this, [this, allow] {
        const bool allowed = consent_ && consent_->clickedButton() == allow;
        consent_ = nullptr;
        // A poll may have started while the question was open; the logic then keeps the choice and
        // sends it after that load.
        if (allowed) logic_->updateConsent(true);
    });
    consent_->open();
}

}  // namespace tavorin
