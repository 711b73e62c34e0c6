/*
 * Builds the rows once, then shows, hides and fills them from the section's state. Clicks and the
 * checkbox go to the section's slots, the section answers with changed(), and refresh() reads the
 * whole state again. The widgets hold no state of their own that matters: even the checkbox is set
 * back from the section. Hiding the view resets the section, which comes back here through the
 * same signal.
 */
#include "Editors/Gateway/EnterpriseCertificateSectionView.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editors/Gateway/EnterpriseCertificateSectionLogic.h"
#include "Kit/FormActionButton.h"
#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/Symbols.h"

namespace tavorin {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Plain text format keeps Qt from reading markup in a string, which matters for the subject and
// fingerprints put into these labels. Wrapping lets long values grow downwards.
QLabel* plain(const QFont& font, const QString& identifier = {}) {
    auto* label = new QLabel;
    label->setObjectName(identifier);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

// A caption above a fingerprint that can be selected for copying, as one row.
QWidget* fingerprint(const QString& caption, const QString& identifier, QLabel** value) {
    auto* row = new QWidget;
    auto* rows = new QVBoxLayout(row);
    rows->setContentsMargins(0, 0, 0, 0);
    QLabel* title = plain(KitLook::caption());
    title->setText(caption);
    // palette() gives a read-only reference, so the colour is changed in a copy and set back.
    QPalette secondary = title->palette();
    secondary.setColor(QPalette::WindowText, SystemColors::secondary());
    title->setPalette(secondary);
    // A fixed-width font keeps the digits of a fingerprint in even columns, at the caption's size.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(KitLook::caption().pixelSize());
    *value = plain(mono, identifier);
    (*value)->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    (*value)->setAccessibleName(caption);
    rows->addWidget(title);
    rows->addWidget(*value);
    return row;
}

// A label at the leading edge and its value at the trailing one, as the form's labelled rows.
QWidget* labelled(const QString& label, QLabel* value) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* title = plain(KitLook::body());
    title->setText(label);
    // The title stays on one line; a long value wraps instead.
    title->setWordWrap(false);
    layout->addWidget(title);
    layout->addStretch(1);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette secondary = value->palette();
    secondary.setColor(QPalette::WindowText, SystemColors::secondary());
    value->setPalette(secondary);
    layout->addWidget(value, 1);
    return row;
}

}  // namespace

EnterpriseCertificateSectionView::EnterpriseCertificateSectionView(EnterpriseCertificateSection& section,
                                                                   QWidget* parent)
    : QWidget(parent), section_(&section) {
    setObjectName(QStringLiteral("enterpriseCertificateSection"));
    // The section covers its form row and lays out rows of the form's look itself, with the
    // lines between them, so its buttons reach the row's edges as other action rows do.
    GlassFormSection::fillRow(*this);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Wraps the content in a form row and returns the content, not the row. rows_ keeps the
    // wrappers for the separators, while setRowVisible() is given the content, so the two must not
    // be mixed up.
    const auto add = [this, rows](QWidget* content) {
        QWidget* row = GlassFormSection::makeRow(content);
        rows->addWidget(row);
        rows_.push_back(row);
        return content;
    };
    inspect_ =
        makeFormActionButton(screenText("检查网关证书"), QStringLiteral("inspectEnterpriseCertificate"));
    add(inspect_);
    add(new SectionNote(screenText("检查仅获取证书，不发送用户名或密码。")));

    // These three labels must exist before the list below places them; the two fingerprint labels
    // are made inside fingerprint() and handed back through its last argument.
    gateway_ = plain(KitLook::body(), QStringLiteral("enterpriseCertificateGateway"));
    subject_ = plain(KitLook::body(), QStringLiteral("enterpriseCertificateSubject"));
    verdict_ = plain(KitLook::body(), QStringLiteral("enterpriseCertificateVerdict"));
    // A braced list is evaluated from left to right, so the add() calls put the rows into the
    // layout in the order written here.
    inspectionRows_ = {
        add(labelled(screenText("网关"), gateway_)),
        add(labelled(screenText("主题"), subject_)),
        add(verdict_),
        add(fingerprint(screenText("证书 SHA-256"), QStringLiteral("enterpriseCertificateSHA256"),
                        &certificateSHA256_)),
        add(fingerprint(screenText("公钥 SHA-256"), QStringLiteral("enterprisePublicKeyPin"),
                        &publicKeyPin_)),
    };
    verified_ = new QCheckBox(screenText("我已通过独立渠道核对指纹一致"));
    verified_->setObjectName(QStringLiteral("verifyEnterpriseCertificate"));
    add(verified_);
    confirm_ = makeFormActionButton(screenText("确认并固定此网关公钥"),
                                    QStringLiteral("confirmEnterpriseCertificate"));
    add(confirm_);

    pinned_ = new QWidget;
    pinned_->setObjectName(QStringLiteral("enterprisePinned"));
    auto* pinnedRow = new QHBoxLayout(pinned_);
    pinnedRow->setContentsMargins(0, 0, 0, 0);
    auto* lock = new QLabel;
    lock->setPixmap(
        Symbols::pixmap(QStringLiteral("lock.shield"), 14, PelluxTheme::success(), devicePixelRatioF()));
    QLabel* pinnedText = plain(KitLook::caption());
    pinnedText->setText(screenText("已配置固定公钥"));
    pinnedRow->addWidget(lock);
    pinnedRow->addWidget(pinnedText, 1);
    add(pinned_);

    connect(inspect_, &QPushButton::clicked, section_, &EnterpriseCertificateSection::inspect);
    connect(verified_, &QCheckBox::toggled, section_,
            &EnterpriseCertificateSection::setIndependentlyVerified);
    connect(confirm_, &QPushButton::clicked, section_, &EnterpriseCertificateSection::confirm);
    connect(section_, &EnterpriseCertificateSection::changed, this,
            &EnterpriseCertificateSectionView::refresh);
    // Sets the first state, as no changed() has arrived yet. It has to come last because refresh()
    // uses each of the widgets made above.
    refresh();
}

// The lines belong to this widget rather than to the rows, so they are painted here from the rows'
// places.
void EnterpriseCertificateSectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    GlassFormSection::paintSeparators(painter, width(), rows_);
}

void EnterpriseCertificateSectionView::hideEvent(QHideEvent* event) {
    // Minimising the window is no leaving.
    if (section_ && !event->spontaneous()) section_->reset();
    QWidget::hideEvent(event);
}

// Can be called at any time after construction, since it derives everything from the section and
// not from what was shown before.
void EnterpriseCertificateSectionView::refresh() {
    inspect_->setText(section_->inspecting() ? screenText("正在检查证书…") : screenText("检查网关证书"));
    inspect_->setEnabled(section_->canInspect());
    const auto& inspection = section_->inspection();
    // The fingerprints and the verdict appear and go together with the inspection. Their old texts
    // may stay in the labels while hidden and are replaced before the next showing.
    for (QWidget* row : inspectionRows_) GlassFormSection::setRowVisible(row, inspection.has_value());
    if (inspection) {
        gateway_->setText(qt(inspection->gateway.displayAddress()));
        subject_->setText(qt(inspection->subject));
        verdict_->setText(inspection->systemTrusted
                              ? screenText("系统信任此证书，可直接连接。")
                              : screenText("此证书未通过系统验证，请通过管理员等独立渠道核对下方指纹。"));
        certificateSHA256_->setText(qt(inspection->certificateSHA256));
        publicKeyPin_->setText(qt(inspection->publicKeyPin));
    }
    // With no inspection, or with a certificate the system trusts, there is nothing to pin and
    // both rows go; an untrusted one shows them.
    const bool offerPin = inspection && !inspection->systemTrusted;
    GlassFormSection::setRowVisible(verified_, offerPin);
    GlassFormSection::setRowVisible(confirm_, offerPin);
    // A change here emits toggled() and so calls setIndependentlyVerified() again. That returns
    // early because the value is already equal, which ends the loop: after a reset the flag is
    // false, the box is unchecked, and the slot sees false twice.
    verified_->setChecked(section_->independentlyVerified());
    confirm_->setEnabled(section_->independentlyVerified());
    // Follows the draft's pin and not the inspection, so the label can show before any check has
    // been run.
    GlassFormSection::setRowVisible(pinned_, section_->pinned());
    // Hidden or shown rows move the separators, which this widget paints itself and so must paint
    // again.
    update();
}

}  // namespace tavorin
