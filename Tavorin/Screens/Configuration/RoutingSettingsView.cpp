/*
 * Builds the form for the DNS server, the bootstrap DNS and the rule text, and keeps it in step
 * with RoutingSettingsLogic, which holds the state. Edits go from the fields into the logic's
 * setters; its signals come back through showFields for the texts and through refresh for
 * everything else. Both action buttons start the same save coroutine with a different choice of
 * rule sets. The constructor has to build the rows first, then connect, then fill the page once by
 * hand.
 */
#include "Screens/Configuration/RoutingSettingsView.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/FormActionButton.h"
#include "Kit/FormMessage.h"
#include "Kit/GlassField.h"
#include "Kit/GlassForm.h"
#include "Kit/GlassTextArea.h"
#include "Kit/KitLook.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/Symbols.h"
#include "Kit/UnbrokenTerms.h"
#include "Screens/Configuration/RoutingSettingsLogic.h"

namespace tavorin {
namespace {

constexpr int editorMinimumHeight = 220;

// Public resolvers for the examples of the DNS hint.
constexpr const char* dnsExamples[] = {"https://dns.google/dns-query", "tls://1.1.1.1",
                                       "quic://dns.adguard-dns.com", "h3://cloudflare-dns.com/dns-query"};

// Shown as written, never translated.
constexpr const char* ruleExamples =
    "DOMAIN,example.com,DIRECT\n"
    "DOMAIN-SUFFIX,example.org,PROXY\n"
    "DOMAIN-KEYWORD,ads,REJECT\n"
    "IP-CIDR,10.0.0.0/8,DIRECT\n"
    "GEOIP,CN,DIRECT\n"
    "RULE-SET,https://…/list.txt,REJECT\n"
    "FINAL,PROXY";

// Shared by the editor and the example block, so both show rules in the same type. The size is
// copied in pixels, so the caption font must be one sized in pixels: QFont::pixelSize() gives -1
// for a font sized in points.
QFont monospacedCaption() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(KitLook::caption().pixelSize());
    return font;
}

// Joins the example addresses into one argument of the hint. The separator goes in front of each
// address but the first, so four addresses get three separators.
QString dnsHint() {
    QString examples;
    for (const char* example : dnsExamples) {
        if (!examples.isEmpty()) examples += screenText("、");
        examples += QString::fromLatin1(example);
    }
    // DNS section hint; argument is the list of example addresses
    return withUnbrokenTerms(screenText(
        "填写 IP（经节点以 TCP 查询），或加密 DNS：%@。全局和规则模式经节点查询，直连模式直接查询。引导 DNS "
        "用于解析节点域名和加密 DNS 的域名。",
        {examples.toStdString()}));
}

// A label over its field.
QWidget* labelled(const QString& label, QWidget* field) {
    // The row starts without a parent; adding it to a form section gives it an owner. The layout
    // in turn makes the title and the field children of the row.
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* title = new QLabel(label);
    title->setTextFormat(Qt::PlainText);
    title->setFont(KitLook::caption());
    // The buddy links the title to its field for assistive technology.
    title->setBuddy(field);
    layout->addWidget(title);
    layout->addWidget(field);
    return row;
}

// The URL hint is added to the hints the field already has; setting it alone would drop them.
QLineEdit* addressField(const QString& label, const QString& identifier) {
    QLineEdit* field = makeGlassField(identifier, label);
    field->setInputMethodHints(field->inputMethodHints() | Qt::ImhUrlCharactersOnly);
    return field;
}

// A range from 0 to 0 turns the bar into a busy indicator without a percentage, as neither a save
// nor a download reports its progress here.
QProgressBar* busy(const QString& identifier) {
    auto* bar = new QProgressBar;
    bar->setObjectName(identifier);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    return bar;
}

}  // namespace

// The logic is a child of the page and goes with it. The other widgets are made without a parent
// and get one when they are put into a layout or a section below.
RoutingSettingsView::RoutingSettingsView(AppModel& model, bool locked, QWidget* parent)
    : QWidget(parent),
      logic_(new RoutingSettingsLogic(model, locked, this)),
      form_(new GlassForm),
      dns_(addressField(screenText("DNS 服务器"), QStringLiteral("dnsServer"))),
      bootstrap_(
          addressField(screenText("引导 DNS（IP，加密 DNS 用域名时必填）"), QStringLiteral("bootstrapDNS"))),
      rules_(makeGlassTextArea(QStringLiteral("rulesEditor"), screenText("按顺序匹配的规则"))),
      update_(makeFormActionButton(screenText("更新规则集"), QStringLiteral("updateRuleSets"))),
      updating_(busy(QStringLiteral("updatingRuleSets"))),
      examplesToggle_(makeFormActionButton(screenText("规则格式与示例"), QStringLiteral("ruleExamples"))),
      save_(new QPushButton(screenText("保存配置"))),
      saving_(busy(QStringLiteral("savingSettings"))),
      message_(new QLabel) {
    setObjectName(QStringLiteral("routingSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);

    GlassFormSection* dns = form_->addSection(screenText("DNS"), dnsHint());
    // The visible title is read back from the field's accessible name, so the text on screen and
    // the text read out stay the same string.
    dns->addRow(labelled(dns_->accessibleName(), dns_));
    dns->addRow(labelled(bootstrap_->accessibleName(), bootstrap_));

    GlassFormSection* rules = form_->addSection(
        screenText("按顺序匹配的规则"), screenText("每行：类型,匹配值,动作（PROXY / DIRECT / REJECT）"));
    rules_->setFont(monospacedCaption());
    rules_->setMinimumHeight(editorMinimumHeight);
    // One line is one rule, so a long rule-set address scrolls sideways instead of looking like
    // two rules.
    rules_->setLineWrapMode(QPlainTextEdit::NoWrap);
    rules->addRow(rules_);
    update_->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"), PelluxTheme::accent()));
    // The buttons are rows of their own, so each covers its row.
    rules->addRow(update_);
    rules->addRow(updating_);
    examplesToggle_->setCheckable(true);
    rules->addRow(examplesToggle_);
    rules->addRow(buildExamples());

    save_->setObjectName(QStringLiteral("saveSettings"));
    save_->setAccessibleName(save_->text());
    save_->setFlat(true);
    save_->setMinimumHeight(44);
    save_->setFont(KitLook::weighted(KitLook::body(), QFont::DemiBold));
    QPalette accent = save_->palette();
    accent.setColor(QPalette::ButtonText, PelluxTheme::accent());
    save_->setPalette(accent);
    message_->setObjectName(QStringLiteral("settingsMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(KitLook::caption());
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Button, busy bar and result line share one row of the form, so refresh swaps them with plain
    // setVisible and not with setRowVisible.
    auto* actionRow = new QWidget;
    auto* actionLayout = new QVBoxLayout(actionRow);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->addWidget(save_);
    actionLayout->addWidget(saving_);
    actionLayout->addWidget(message_);
    form_->addSection()->addRow(actionRow);

    // textEdited reports typing but not setText, so a value put in by showFields does not come
    // back as an edit.
    connect(dns_, &QLineEdit::textEdited, logic_,
            [this](const QString& text) { logic_->setDNS(text.toStdString()); });
    connect(bootstrap_, &QLineEdit::textEdited, logic_,
            [this](const QString& text) { logic_->setBootstrap(text.toStdString()); });
    // QPlainTextEdit has no signal for typing alone: setPlainText in showFields arrives here too
    // and hands the logic its own text. Once both texts agree, showFields writes nothing, which
    // ends the round trip.
    connect(rules_, &QPlainTextEdit::textChanged, logic_,
            [this] { logic_->setRulesText(rules_->toPlainText().toStdString()); });
    connect(examplesToggle_, &QPushButton::toggled, logic_, &RoutingSettingsLogic::setShowingExamples);
    // The callback is empty because save returns no value; its outcome reaches the page through
    // the logic's signals.
    connect(update_, &QPushButton::clicked, this,
            [this] { QCoro::connect(logic_->save(RuleSetRefresh::all), this, [] {}); });
    connect(save_, &QPushButton::clicked, this, [this] { QCoro::connect(logic_->save(), this, [] {}); });
    // These signals share one signature, so their member pointers fit into one list. fieldsChanged
    // is connected apart from them, so a new message or the end of a save does not touch the
    // texts.
    for (auto changed : {&RoutingSettingsLogic::messageChanged, &RoutingSettingsLogic::savingChanged,
                         &RoutingSettingsLogic::updatingRuleSetsChanged, &RoutingSettingsLogic::lockedChanged,
                         &RoutingSettingsLogic::showingExamplesChanged})
        connect(logic_, changed, this, &RoutingSettingsView::refresh);
    connect(logic_, &RoutingSettingsLogic::fieldsChanged, this, &RoutingSettingsView::showFields);
    // The signals tell of later changes only, so the first state is fetched here. It has to come
    // after buildExamples, as refresh uses examples_, which is null until then.
    showFields();
    refresh();
}

void RoutingSettingsView::showFields() {
    // Only a text that differs is put back, so typing keeps its cursor.
    if (dns_->text().toStdString() != logic_->dns()) dns_->setText(QString::fromStdString(logic_->dns()));
    if (bootstrap_->text().toStdString() != logic_->bootstrap())
        bootstrap_->setText(QString::fromStdString(logic_->bootstrap()));
    // setPlainText also clears the undo history, a second reason to skip it when the texts are
    // equal.
    if (rules_->toPlainText().toStdString() != logic_->rulesText())
        rules_->setPlainText(QString::fromStdString(logic_->rulesText()));
}

// Sets examples_ as well as returning it, because refresh shows and hides that row later. Meant to
// run once, from the constructor.
QWidget* RoutingSettingsView::buildExamples() {
    examples_ = new QWidget;
    examples_->setObjectName(QStringLiteral("ruleExamplesContent"));
    auto* layout = new QVBoxLayout(examples_);
    layout->setContentsMargins(6, 0, 0, 6);
    layout->setSpacing(6);
    // The examples hold a "…", which is not ASCII, so they are read as UTF-8; the DNS examples are
    // plain ASCII and can be read as Latin-1.
    auto* block = new QLabel(QString::fromUtf8(ruleExamples));
    block->setObjectName(QStringLiteral("ruleExamplesBlock"));
    block->setTextFormat(Qt::PlainText);
    block->setFont(monospacedCaption());
    block->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(block);
    // The rule-set project the GeoIP files come from.
    auto* note = new SectionNote(screenText(
        "GEOIP,LAN 表示局域网；FINAL 决定未匹配流量，默认 PROXY。RULE-SET 支持小火箭 / Surge / Clash 列表和 "
        "sing-box .srs；GEOIP 数据来自 %@。保存时自动下载缺失文件。",
        {"SagerNet/sing-geoip"}));
    layout->addWidget(note);
    return examples_;
}

// Derives the whole state from the logic each time, so it can run after any signal and in any
// order.
void RoutingSettingsView::refresh() {
    // Disabling the form disables the widgets in it. The setEnabled(true) calls below cannot undo
    // that: Qt keeps a child disabled while its parent is.
    form_->setEnabled(!logic_->locked());
    const bool saving = logic_->saving();
    const bool updating = logic_->updatingRuleSets();
    // Download and save are shown apart. When another page's save starts a download, the bar takes
    // the place of the update button while the save button stays usable.
    GlassFormSection::setRowVisible(update_, !updating);
    GlassFormSection::setRowVisible(updating_, updating);
    update_->setEnabled(!saving && !updating);
    save_->setVisible(!saving);
    saving_->setVisible(saving);
    save_->setEnabled(!saving);
    // setChecked emits toggled only on a change. A click sets the logic, the logic's signal leads
    // back here, the button already has that state, and the loop ends.
    examplesToggle_->setChecked(logic_->showingExamples());
    examplesToggle_->setIcon(Symbols::icon(
        logic_->showingExamples() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
        SystemColors::secondary()));
    GlassFormSection::setRowVisible(examples_, logic_->showingExamples());
    showFormMessage(*message_, logic_->message(), logic_->messageTone());
}

}  // namespace tavorin
