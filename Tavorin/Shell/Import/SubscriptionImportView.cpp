/*
 * Shows the subscription form in a dialog and keeps it in step with its logic object. User edits
 * go from the fields to the logic's setters; the logic's signals come back to refresh or to the
 * two field handlers. The buttons call the logic directly, and closing after success or
 * cancellation comes back as dismissRequested. However the dialog finishes, finishClosing stops
 * what still runs and empties the address field.
 */
#include "Shell/Import/SubscriptionImportView.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/BusyRow.h"
#include "Kit/FormActionButton.h"
#include "Kit/FormMessage.h"
#include "Kit/GlassField.h"
#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"
#include "Kit/PageStack.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetReturn.h"
#include "Kit/SurfaceFrame.h"
#include "Screens/Privacy/PrivacySupportView.h"
#include "Shell/Import/SubscriptionImportLogic.h"

namespace tavorin {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The logic is created first because buildForm connects to it, and it belongs to the dialog as a
// child object. refresh dereferences widgets that buildForm creates, so the form must exist before
// the first signal can arrive.
SubscriptionImportView::SubscriptionImportView(AppModel& model, ClientFeatures& features,
                                               std::string initialURL, QWidget* parent)
    : QDialog(parent),
      features_(features),
      logic_(new SubscriptionImportLogic(model, features, std::move(initialURL), this)) {
    setObjectName(QStringLiteral("subscriptionImport"));
    setWindowTitle(screenText("添加订阅"));
    setWindowModality(Qt::WindowModal);
    SurfaceFrame::apply(*this);
    resize(SurfaceFrame::idealSize);

    pages_ = new PageStack(buildForm());
    // save_ is null until buildForm has run, so this has to follow the line above.
    pressPrimaryOnReturn(*this, save_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    connect(logic_, &SubscriptionImportLogic::loadingChanged, this, &SubscriptionImportView::refresh);
    connect(logic_, &SubscriptionImportLogic::errorChanged, this, &SubscriptionImportView::refresh);
    connect(logic_, &SubscriptionImportLogic::addressHintChanged, this, &SubscriptionImportView::refresh);
    // While the user types, the logic already holds the same text and setText is skipped; calling
    // it would move the cursor to the end on each keystroke. The refresh is still needed, because
    // the import button depends on the name.
    connect(logic_, &SubscriptionImportLogic::nameChanged, this, [this] {
        if (name_->text().toStdString() != logic_->name()) name_->setText(qt(logic_->name()));
        refresh();
    });
    connect(logic_, &SubscriptionImportLogic::urlChanged, this, [this] {
        if (url_->text().toStdString() != logic_->url()) url_->setText(qt(logic_->url()));
        refresh();
    });
    // After a successful import loading is still true at this point, so closing_ must be set
    // before done(), or the guards in reject and closeEvent could hold the sheet open.
    connect(logic_, &SubscriptionImportLogic::dismissRequested, this, [this] {
        closing_ = true;
        done(QDialog::Accepted);
    });
    // finished follows done() and an accepted reject alike, so the cleanup has one place for all
    // ways of closing.
    connect(this, &QDialog::finished, this, &SubscriptionImportView::finishClosing);
    refresh();
}

SubscriptionImportView::~SubscriptionImportView() = default;

QWidget* SubscriptionImportView::buildForm() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new SheetBar(screenText("添加订阅"));
    QPushButton* cancel = bar->addCancellation(screenText("取消"), QStringLiteral("cancelSubscription"));
    save_ = bar->addConfirmation(screenText("导入"), QStringLiteral("saveSubscription"));
    // Goes to the logic and not to reject, which refuses while an import runs.
    connect(cancel, &QPushButton::clicked, logic_, &SubscriptionImportLogic::cancel);
    connect(save_, &QPushButton::clicked, logic_, &SubscriptionImportLogic::startImport);
    layout->addWidget(bar);

    auto* form = new GlassForm;
    // Starts empty; refresh writes the text, again whenever the managed services change.
    hint_ = new SectionNote(QString());
    form->addSection()->addRow(hint_);

    GlassFormSection* details = form->addSection(screenText("订阅信息"));
    name_ = makePlaceholderGlassField(QStringLiteral("subscriptionName"), screenText("订阅名称"));
    url_ = makePlaceholderGlassField(QStringLiteral("subscriptionURL"), screenText("HTTPS 订阅地址"));
    url_->setEchoMode(QLineEdit::Password);
    // Asks input methods not to store the address, and not to capitalise or predict, which could
    // alter it.
    url_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    details->addRow(name_);
    details->addRow(url_);
    // The section is kept so that refresh can disable both fields with one call during an import.
    fields_ = details;
    // textEdited fires for user input only, not for setText, so a value set by the logic does not
    // travel back to it.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { logic_->setName(text.toStdString()); });
    connect(url_, &QLineEdit::textEdited, this,
            [this](const QString& text) { logic_->setUrl(text.toStdString()); });

    GlassFormSection* progressSection = form->addSection();
    progressSection->addRow(busyRow(screenText("正在下载并验证…")));
    progress_ = progressSection;

    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("subscriptionError"));
    // A label left on automatic format would render an error text that looks like markup as rich
    // text.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    GlassFormSection* errorSection = form->addSection();
    errorSection->addRow(error_);
    errorSection_ = errorSection;

    // Neighbouring literals join, so the list yields three notes, split at the commas. They are
    // display text only: neither this form nor its logic tests these limits, so a changed limit
    // has to be carried over here.
    GlassFormSection* limits = form->addSection();
    for (const char* text :
         {"支持 Clash YAML（仅 proxies 节点）及 ss://、trojan://、socks5://、vless://、vmess:// 文本或 "
          "Base64 "
          "订阅。不导入 Clash 规则、策略组或远程 "
          "provider。每次更新整体替换该订阅的节点；无效内容保留原配置。上限 2 "
          "MiB、1000 个节点。",
          "支持 TCP、WebSocket、gRPC 和 TLS；暂不支持 Reality、uTLS 指纹、插件及 YAML "
          "锚点。包含不支持节点或参数的订阅会"
          "整体拒绝。",
          "地址可能含访问令牌，保存在设备 Keychain。仅接受 HTTPS 和同站点 HTTPS 重定向。"}) {
        limits->addRow(new SectionNote(screenText(text)));
    }

    GlassFormSection* privacy = form->addSection();
    privacy->addRow(new SectionNote(screenText(
        "托管订阅会计量流量和连接数，用量保留 90 天。可选域名记录默认关闭，需单独授权，最多保留 24 小时。")));
    QPushButton* link = makeFormNavigationLink(screenText("隐私与支持"), QStringLiteral("privacySupport"));
    connect(link, &QPushButton::clicked, this, &SubscriptionImportView::pushPrivacySupport);
    privacy->addRow(link);

    // The stretch gives the form all the height that the bar leaves.
    layout->addWidget(form, 1);
    return page;
}

// The page opens inside the same dialog, so the logic with its fields and a running import carries
// on behind it.
void SubscriptionImportView::pushPrivacySupport() {
    pages_->push(new PrivacySupportView(features_), screenText("隐私与支持"),
                 QStringLiteral("backFromPrivacySupport"));
}

// Derives the whole state from the logic on each call, so it may run at any time and in any order
// of signals. The field texts are left out; their own handlers carry them.
void SubscriptionImportView::refresh() {
    hint_->setText(qt(logic_->addressHint()));
    const bool loading = logic_->loading();
    fields_->setEnabled(!loading);
    progress_->setVisible(loading);
    showFormMessage(*error_, logic_->error(), FormMessageTone::error, errorSection_);
    save_->setEnabled(logic_->canImport());
}

// appear fills the fields indirectly, through the logic's change signals. It runs on each show, so
// an address the user emptied is replaced by the initial one next time.
void SubscriptionImportView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    logic_->appear();
}

// Escape arrives here.
void SubscriptionImportView::reject() {
    // While an import runs only "取消" closes the sheet.
    if (logic_->loading() && !closing_) return;
    QDialog::reject();
}

void SubscriptionImportView::closeEvent(QCloseEvent* event) {
    // The window's own close button arrives here; ignoring the event keeps the window open.
    if (logic_->loading() && !closing_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void SubscriptionImportView::finishClosing() {
    // After a success the logic's running flag is already down, so this cancels nothing; it
    // matters when the dialog is closed in another way.
    logic_->disappear();
    // The address field is a secret: nothing of it stays in the closed sheet.
    url_->clear();
}

}  // namespace tavorin
