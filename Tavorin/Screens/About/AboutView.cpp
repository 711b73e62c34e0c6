/*
 * Builds the about tab once, in the constructor, as sections of a form that is the root page of
 * the tab's own stack. The texts come from AboutLogic and are copied into labels, so later changes
 * show only where a slot writes them again. That happens for one feature row: its two labels are
 * remembered during the build and rewritten when the logic signals a change. The privacy page is
 * created when its row is clicked and pushed on the same stack.
 */
#include "Screens/About/AboutView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/FormActionButton.h"
#include "Kit/GlassForm.h"
#include "Kit/KitLook.h"
#include "Kit/PageStack.h"
#include "Kit/PelluxMark.h"
#include "Kit/PelluxTheme.h"
#include "Kit/PlainLabel.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/Symbols.h"
#include "Screens/About/AboutLogic.h"
#include "Screens/Configuration/SettingsRow.h"
#include "Screens/Privacy/PrivacySupportView.h"

namespace tavorin {
namespace {

// Counts from zero in the order of AboutLogic::featureRows(), so 4 is the fifth row; the two must
// change together.
constexpr int featureRowIndex = 4;  // "订阅与导入" or "节点导入"

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* text(const QString& value, const QFont& font, const QColor& colour, const QString& identifier = {}) {
    QLabel* label = plainLabel(font, colour, identifier);
    label->setText(value);
    return label;
}

QWidget* brandCard() {
    auto* card = new QWidget;
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(14);
    layout->addWidget(new PelluxMark(50));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    // A copy of the shared title font, so the size set below affects this label alone.
    QFont name = KitLook::title();
    name.setPixelSize(18);  // between the page title and the card headline
    texts->addWidget(text(QStringLiteral("Pellux VPN"), name, PelluxTheme::ink()));
    texts->addWidget(text(screenText("版本 %@", {AboutLogic::version()}), KitLook::subheadline(),
                          SystemColors::secondary(), QStringLiteral("appVersion")));
    // The stretch of 1 gives the texts the width left over by the mark, which has no stretch.
    layout->addLayout(texts, 1);
    return card;
}

// A feature: the symbol, then the title over a detail that wraps as far as it needs.
QWidget* featureRow(const AboutLogic::FeatureRow& feature, QLabel** title, QLabel** detail) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    auto* symbol = new QLabel;
    symbol->setPixmap(
        Symbols::pixmap(qt(feature.systemImage), 18, PelluxTheme::accent(), row->devicePixelRatioF()));
    // A fixed column of 26 around an 18-pixel symbol makes the titles of all rows start at the
    // same x, however wide each symbol is drawn.
    symbol->setFixedWidth(26);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    *title = text(qt(feature.title), KitLook::weighted(KitLook::subheadline(), QFont::DemiBold),
                  PelluxTheme::ink());
    *detail = text(qt(feature.detail), KitLook::caption(), SystemColors::secondary());
    texts->addWidget(*title);
    texts->addWidget(*detail);
    layout->addLayout(texts, 1);
    return row;
}

}  // namespace

// Members are initialised in the order the class declares them, and the stack takes the form as
// its root page, so form_ must stay declared before stack_. The features object is held by
// reference, here and in the logic, and must outlive the view.
AboutView::AboutView(ClientFeatures& features, AccountSection accountSection, QWidget* parent)
    : QWidget(parent),
      features_(features),
      logic_(new AboutLogic(features, this)),
      form_(new GlassForm),
      stack_(new PageStack(form_, screenText("我的"))) {
    setObjectName(QStringLiteral("aboutTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    // Runs before the other sections are added, which puts the account at the top. An empty
    // function is skipped, and the tab then starts with the brand card.
    if (accountSection) accountSection(*form_, *stack_);

    GlassFormSection* brand = form_->addSection();
    brand->addRow(brandCard());
    brand->addRow(text(
        screenText(
            "独立实现的代理客户端，使用你提供的节点。节点密码存于设备 Keychain，日志只记录连接生命周期。"),
        KitLook::subheadline(), SystemColors::secondary()));

    // No per-application language setting exists here: the row names the language in use.
    GlassFormSection* settings = form_->addSection({}, screenText("界面语言跟随系统的区域设置。"));
    // The language name is read once here; a view that is already built keeps the name it started
    // with.
    auto* language =
        new SettingsRow(screenText("语言"), QStringLiteral("globe"), qt(AboutLogic::currentLanguage()),
                        SettingsRow::Trailing::none, QStringLiteral("appLanguage"));
    language->setInert();
    settings->addRow(language);
    auto* privacy = new SettingsRow(screenText("隐私与支持"), QStringLiteral("hand.raised"), std::nullopt,
                                    SettingsRow::Trailing::chevron, QStringLiteral("privacySupport"));
    settings->addRow(privacy);
    connect(privacy, &QPushButton::clicked, this, &AboutView::pushPrivacySupport);

    GlassFormSection* scope = form_->addSection(screenText("功能范围"));
    const std::vector<AboutLogic::FeatureRow> rows = logic_->featureRows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // featureRow() hands back its two labels through these pointers; they are kept for the
        // import row alone, as the other rows have fixed texts for the life of the view.
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        scope->addRow(featureRow(rows[index], &title, &detail));
        if (index == featureRowIndex) {
            importTitle_ = title;
            importDetail_ = detail;
            title->setObjectName(QStringLiteral("importFeatureTitle"));
        }
    }
    // Connected after the loop, when both remembered labels are set, so the slot does not meet a
    // null pointer.
    connect(logic_, &AboutLogic::featureRowsChanged, this, &AboutView::refreshFeatures);

    GlassFormSection* licence = form_->addSection(screenText("开源许可"));
    licence->addRow(text(qt(AboutLogic::licenceNote()), KitLook::caption(), SystemColors::secondary(),
                         QStringLiteral("licenceNote")));
    QPushButton* source = makeFormActionButton(screenText("sing-box 源码"), QStringLiteral("engineSource"));
    source->setIcon(
        Symbols::icon(QStringLiteral("chevron.left.forwardslash.chevron.right"), PelluxTheme::accent()));
    // Passing the view as context ends the connection with it, although the lambda itself uses
    // nothing of the view.
    connect(source, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(AboutLogic::engineSource()); });
    licence->addRow(source);
}

// Each click makes a new page, so nothing of an earlier visit is carried over by this view.
void AboutView::pushPrivacySupport() {
    stack_->push(new PrivacySupportView(features_), screenText("隐私与支持"),
                 QStringLiteral("backFromPrivacySupport"));
}

void AboutView::refreshFeatures() {
    // Asks for the whole list and takes one row. The number of rows does not depend on the
    // feature, so new text in the same two labels is enough and the form need not be rebuilt; at()
    // would throw if the list ever became shorter than five.
    const AboutLogic::FeatureRow row = logic_->featureRows().at(featureRowIndex);
    importTitle_->setText(qt(row.title));
    importDetail_->setText(qt(row.detail));
}

}  // namespace tavorin
