/*
 * Builds the connection form once and keeps it in step with the logic object, which owns the
 * draft. User input goes from a control's signal to a setter of the logic; the logic's signals
 * come back here, and refresh rewrites the controls from the logic's state. A change of protocol
 * kind also replaces the advanced settings and adds or removes the certificate section. buildForm
 * must run first, since rebuildKindParts and refresh write to the widgets it creates. Accepting
 * and rejecting both end in done, which removes the typed secret.
 */
#include "Editors/Connection/ConnectionEditorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editors/Connection/ConnectionAdvancedView.h"
#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Connection/EditorFields.h"
#include "Editors/Connection/EnterpriseTemplatePickerView.h"
#include "Editors/Connection/SavedConnectionPicker.h"
#include "Kit/FormActionButton.h"
#include "Kit/FormMessage.h"
#include "Kit/GlassForm.h"
#include "Kit/PelluxTheme.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "Kit/SheetBar.h"
#include "Kit/SheetFrame.h"
#include "Kit/SheetReturn.h"
#include "Kit/Symbols.h"
#include "State/AppModel.h"
#include "State/ClientFeatures.h"
#include "clientcore/CredentialReuse.h"

namespace tavorin {

using clientcore::ProxyKind;
using Entries = std::vector<std::pair<QString, QString>>;

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }
// Takes the length from the view, so the text needs no terminating zero; customPortValue comes
// through here.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The fixed plain format keeps Qt from guessing rich text, so an error message that contains tags
// is shown letter for letter.
QLabel* plain(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The header declares logic_ before builtKind_, and that order matters: builtKind_ is read from
// the logic's draft during initialisation. The empty braces leave saving to the model's saveNode.
ConnectionEditorView::ConnectionEditorView(AppModel& model, ClientFeatures& features, bool locked,
                                           std::optional<clientcore::NodeProfile> existing, QWidget* parent,
                                           SectionFactory certificateSection, SavedEndpointsIndex* endpoints)
    : QDialog(parent),
      logic_(new ConnectionEditorLogic(model, locked, std::move(existing), this, {}, endpoints)),
      features_(features),
      certificateSection_(std::move(certificateSection)),
      builtKind_(logic_->draft().kind) {
    const QString title = qt(logic_->title());
    SheetFrame frame = frameSheet(*this, QStringLiteral("connectionEditor"), title);
    QPushButton* cancel = frame.bar->addCancellation(screenText("取消"), QStringLiteral("cancelConnection"));
    save_ = frame.bar->addConfirmation(screenText("保存"), QStringLiteral("saveConnection"));
    pressPrimaryOnReturn(*this, save_);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // save is a coroutine that starts on the click and runs on after its returned task is dropped.
    // Its result is therefore not seen here; the sheet closes through dismissRequested below.
    connect(save_, &QPushButton::clicked, logic_, &ConnectionEditorLogic::save);
    auto* form = new GlassForm;
    buildForm(*form);
    frame.layout->addWidget(form, 1);
    rebuildKindParts();

    // The kind is compared first, so that the refresh after it reaches the advanced view of the
    // new kind and not the one just deleted. An edit that keeps the kind, such as a new host,
    // leaves both kind-dependent parts in place.
    connect(logic_, &ConnectionEditorLogic::draftChanged, this, [this] {
        if (logic_->draft().kind != builtKind_) rebuildKindParts();
        if (advanced_) advanced_->refresh();
    });
    connect(logic_, &ConnectionEditorLogic::stateChanged, this, &ConnectionEditorView::refresh);
    connect(logic_, &ConnectionEditorLogic::lockedChanged, this, &ConnectionEditorView::refresh);
    connect(logic_, &ConnectionEditorLogic::dismissRequested, this, &QDialog::accept);
    // The row for templates depends on this feature, which can change while the sheet is open.
    connect(&features_, &ClientFeatures::managedServicesChanged, this, &ConnectionEditorView::refresh);
    // The controls were created without the draft's values; this first pass fills them for an
    // edited node and hides the rows its kind doesn't use.
    refresh();
}

ConnectionEditorView::~ConnectionEditorView() = default;

void ConnectionEditorView::setLocked(bool locked) { logic_->setLocked(locked); }

void ConnectionEditorView::buildForm(GlassForm& form) {
    formBody_ = &form;

    GlassFormSection* source = form.addSection(screenText("配置来源"));
    source->addRow(new SectionNote(screenText("手动配置")));
    templates_ = new QPushButton(screenText("从配置模板添加"));
    templates_->setObjectName(QStringLiteral("enterpriseTemplates"));
    templates_->setFlat(true);
    templates_->setStyleSheet(QStringLiteral("text-align: left;"));
    connect(templates_, &QPushButton::clicked, this, &ConnectionEditorView::openTemplates);
    source->addRow(templates_);
    copy_ = new QPushButton(Symbols::icon(QStringLiteral("doc.on.doc"), PelluxTheme::accent()),
                            screenText("复用已有配置"));
    copy_->setObjectName(QStringLiteral("connectionCopy"));
    copy_->setFlat(true);
    copy_->setStyleSheet(QStringLiteral("text-align: left;"));
    copy_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(copy_, &QPushButton::clicked, this, &ConnectionEditorView::openSaved);
    source->addRow(copy_);

    GlassFormSection* protocol = form.addSection(screenText("协议"));
    protocol_ = EditorFields::picker(screenText("协议"), QStringLiteral("connectionProtocol"));
    for (const ProxyKind kind : clientcore::allProxyKinds)
        protocol_->addItem(qt(clientcore::ConnectionDefaults::label(kind)), static_cast<int>(kind));
    // activated reports only a choice by the user, so the setCurrentIndex calls in refresh and
    // rebuildKindParts don't start another protocol change.
    connect(protocol_, &QComboBox::activated, this, [this](int index) {
        logic_->changeProtocol(static_cast<ProxyKind>(protocol_->itemData(index).toInt()));
    });
    protocol->addRow(screenText("协议"), protocol_);

    server_ = form.addSection(screenText("连接信息"));
    host_ = EditorFields::text(screenText("服务器域名或 IP"), QStringLiteral("connectionHost"));
    // textEdited stays silent when setText changes the field. With textChanged, each refresh that
    // rewrites the host would come back as a new change of the draft.
    connect(host_, &QLineEdit::textEdited, this, [this](const QString& text) {
        logic_->changeDraft([&](ConnectionDraft& draft) { draft.host = text.toStdString(); });
    });
    server_->addRow(host_);
    gatewayCaption_ = new SectionNote(screenText("默认端口 443，也可填写 HTTPS 地址或带端口的网关。"));
    server_->addRow(gatewayCaption_);
    // The picker and the text field below both lead to the draft's port: the picker through
    // choosePort, which also takes the custom entry, the field by writing the typed text directly.
    portChoice_ = EditorFields::picker(screenText("端口"), QStringLiteral("connectionPortChoice"));
    connect(portChoice_, &QComboBox::activated, this,
            [this](int index) { logic_->choosePort(EditorFields::valueAt(*portChoice_, index)); });
    server_->addRow(screenText("端口"), portChoice_);
    port_ = EditorFields::text(screenText("端口"), QStringLiteral("connectionPort"));
    connect(port_, &QLineEdit::textEdited, this, [this](const QString& text) {
        logic_->changeDraft([&](ConnectionDraft& draft) { draft.port = text.toStdString(); });
    });
    server_->addRow(port_);

    GlassFormSection* credentials = form.addSection(screenText("认证"));
    authentication_ = new QCheckBox(screenText("用户名与密码认证"));
    authentication_->setObjectName(QStringLiteral("connectionAuth"));
    // Unlike textEdited and activated, toggled also fires when code sets the box, so refresh has
    // to block the box's signals while it writes the draft's value.
    connect(authentication_, &QCheckBox::toggled, this, [this](bool on) {
        logic_->changeDraft([&](ConnectionDraft& draft) { draft.authentication = on; });
    });
    credentials->addRow(authentication_);
    username_ = EditorFields::text(screenText("用户名"), QStringLiteral("connectionUsername"));
    connect(username_, &QLineEdit::textEdited, this, [this](const QString& text) {
        logic_->changeDraft([&](ConnectionDraft& draft) { draft.username = text.toStdString(); });
    });
    credentials->addRow(username_);
    credentialSource_ =
        EditorFields::picker(screenText("本机已保存的认证"), QStringLiteral("connectionCredentialSource"));
    // Each saved node's entry carries its id as text, which is parsed back here; nodes that share
    // a name therefore stay distinct.
    connect(credentialSource_, &QComboBox::activated, this, [this](int index) {
        logic_->selectCredential(clientcore::Uuid::parse(EditorFields::valueAt(*credentialSource_, index)));
    });
    credentials->addRow(screenText("本机已保存的认证"), credentialSource_);
    password_ = EditorFields::secret(QString(), QStringLiteral("connectionPassword"));
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& text) { logic_->setPassword(text.toStdString()); });
    credentials->addRow(password_);
    credentialNote_ = new SectionNote(QString());
    credentials->addRow(credentialNote_);
    method_ = EditorFields::picker(screenText("加密方式"), QStringLiteral("connectionMethod"));
    for (const char* method : {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"})
        method_->addItem(QString::fromLatin1(method), QString::fromLatin1(method));
    connect(method_, &QComboBox::activated, this, [this](int index) {
        const std::string method = EditorFields::valueAt(*method_, index);
        logic_->changeDraft([&](ConnectionDraft& draft) { draft.method = method; });
    });
    credentials->addRow(screenText("加密方式"), method_);

    GlassFormSection* advanced = form.addSection();
    // A disclosure row, not a pressed button: the chevron tells whether it is open. It covers
    // its row, so its focus ring follows the row.
    advancedToggle_ = makeFormActionButton(screenText("高级设置"), QStringLiteral("connectionAdvanced"),
                                           FormActionText::primary);
    // Whether the advanced settings are open is kept only in this button's checked state. refresh
    // reads it from there, so it survives a change of protocol while the settings themselves are
    // rebuilt.
    advancedToggle_->setCheckable(true);
    advancedToggle_->setIcon(Symbols::icon(QStringLiteral("chevron.right"), SystemColors::secondary()));
    advanced->addRow(advancedToggle_);
    // The holder keeps its place in the form for the life of the sheet; rebuildKindParts only
    // swaps the view inside it.
    advancedHolder_ = new QWidget;
    auto* holderLayout = new QVBoxLayout(advancedHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    advanced->addRow(advancedHolder_);
    connect(advancedToggle_, &QPushButton::toggled, this, &ConnectionEditorView::refresh);

    // Left empty here: rebuildKindParts adds the row once the kind calls for it, and refresh hides
    // the section while it has no content.
    certificateHolder_ = form.addSection(screenText("服务器证书"));
    managedNote_ = form.addSection();
    auto* managed = new QWidget;
    auto* managedLayout = new QHBoxLayout(managed);
    managedLayout->setContentsMargins(0, 0, 0, 0);
    auto* info = new QLabel;
    info->setPixmap(Symbols::icon(QStringLiteral("info.circle"), SystemColors::secondary()).pixmap(16, 16));
    managedLayout->addWidget(info);
    managedLayout->addWidget(
        new SectionNote(screenText("此连接来自订阅，本地修改会在下次更新订阅时被覆盖。")), 1);
    managedNote_->addRow(managed);

    errorSection_ = form.addSection();
    error_ = plain(QString());
    error_->setObjectName(QStringLiteral("connectionError"));
    errorSection_->addRow(error_);
}

// Replaces what belongs to one protocol kind. The new kind is recorded first, so the draftChanged
// handler sees a match and doesn't rebuild again for the same kind. On the first call there is no
// old view, and deleting a null pointer does nothing.
void ConnectionEditorView::rebuildKindParts() {
    builtKind_ = logic_->draft().kind;
    // The advanced settings start afresh for every kind.
    delete advanced_;
    advanced_ = new ConnectionAdvancedView(*logic_);
    advancedHolder_->layout()->addWidget(advanced_);
    advanced_->show();  // a layout would only show it on a later turn of the event loop
    // The certificate section lives only while the kind is SSL-VPN.
    if (certificate_) delete certificate_->parentWidget();  // its row goes with it
    // certificate_ is a QPointer and turns null when its row is deleted above. Going from SSL-VPN
    // to SOCKS5, for example, deletes the row, skips this block and leaves null, which makes
    // refresh hide the section. The factory may be absent or return null, with the same outcome.
    if (builtKind_ == ProxyKind::fortinet && certificateSection_) {
        certificate_ = certificateSection_(*logic_);
        if (certificate_) {
            certificateHolder_->addRow(certificate_);
            certificate_->parentWidget()->show();
        }
    }
    protocol_->setCurrentIndex(protocol_->findData(static_cast<int>(builtKind_)));
}

// Rewrites the controls from the logic's current state without keeping any of its own, so it can
// follow any signal and run repeatedly. Writes must not reach the logic as user input, hence the
// signal blockers and the EditorFields helpers.
void ConnectionEditorView::refresh() {
    const ConnectionDraft& draft = logic_->draft();
    const bool locked = logic_->locked();
    // Locking disables the form and the save button but not the cancel button in the bar, so a
    // locked sheet can still be closed.
    formBody_->setEnabled(!locked);
    save_->setEnabled(!locked);

    GlassFormSection::setRowVisible(templates_, features_.managedServices());
    GlassFormSection::setRowVisible(copy_, !logic_->model().snapshot().nodes.empty());
    {
        const QSignalBlocker quiet(protocol_);
        protocol_->setCurrentIndex(protocol_->findData(static_cast<int>(draft.kind)));
    }

    // For an SSL-VPN gateway the port is written as part of the address, so the caption about the
    // default port takes the place of both port rows.
    const bool gateway = draft.kind == ProxyKind::fortinet;
    server_->setHeader(gateway ? screenText("SSL-VPN (Fortinet)") : screenText("连接信息"));
    host_->setPlaceholderText(gateway ? screenText("网关，例如 %@", {"vpn.example.com:8443"})
                                      : screenText("服务器域名或 IP"));
    host_->setAccessibleName(host_->placeholderText());
    EditorFields::showText(*host_, draft.host);
    GlassFormSection::setRowVisible(gatewayCaption_, gateway);
    // The picker was added with a label, so its parent, the whole row, is hidden; hiding the
    // picker alone would leave the label behind.
    GlassFormSection::setRowVisible(portChoice_->parentWidget(), !gateway);
    // The custom entry is appended last. If the port is "1080" and not typed by hand, the picker
    // selects "1080" and the text field stays hidden; once customPort is set, the picker selects
    // the custom entry and the field appears with the draft's port.
    Entries ports;
    for (const std::string& port : logic_->portChoices()) ports.emplace_back(qt(port), qt(port));
    ports.emplace_back(screenText("自定义端口"), qt(ConnectionEditorLogic::customPortValue));
    EditorFields::showEntries(*portChoice_, ports, qt(logic_->portPickerValue()));
    GlassFormSection::setRowVisible(port_, !gateway && logic_->customPort());
    EditorFields::showText(*port_, draft.port);

    const bool credentials = logic_->showsCredentialRows();
    GlassFormSection::setRowVisible(authentication_, draft.kind == ProxyKind::socks);
    {
        const QSignalBlocker quiet(authentication_);
        authentication_->setChecked(draft.authentication);
    }
    // SSL-VPN shows the user name regardless of the authentication box, SOCKS5 only while the box
    // is checked, and Shadowsocks not at all.
    GlassFormSection::setRowVisible(username_,
                                    gateway || (draft.kind == ProxyKind::socks && draft.authentication));
    EditorFields::showText(*username_, draft.username);
    // The pointers refer to saved nodes and are used only within this pass; none is kept in the
    // view or in the picker's entries, which hold copies of name and id. Without credential rows
    // the search is skipped and the empty list hides the row.
    const auto candidates =
        credentials ? logic_->credentialCandidates() : std::vector<const clientcore::NodeProfile*>();
    GlassFormSection::setRowVisible(credentialSource_->parentWidget(), !candidates.empty());
    if (!candidates.empty()) {
        Entries sources{{screenText("填写新认证信息"), QString()}};
        for (const auto* node : candidates) sources.emplace_back(qt(node->name), qt(node->id.text()));
        const auto& chosen = logic_->credentialSourceID();
        EditorFields::showEntries(*credentialSource_, sources, chosen ? qt(chosen->text()) : QString());
    }
    GlassFormSection::setRowVisible(password_, credentials);
    password_->setPlaceholderText(qt(logic_->secretPlaceholder()));
    password_->setAccessibleName(password_->placeholderText());
    // The field is never filled from the logic, only emptied when the logic no longer holds a
    // secret. While the user types, the logic's copy is not empty and the field is left alone.
    if (logic_->password().empty() && !password_->text().isEmpty()) EditorFields::clearSecret(*password_);
    GlassFormSection::setRowVisible(credentialNote_, credentials);
    credentialNote_->setText(logic_->credentialSourceID()
                                 ? screenText("将复用所选配置的认证信息，密码不会显示。")
                                 : screenText("已保存的认证信息不会回填；编辑相同协议时留空可保留。"));
    GlassFormSection::setRowVisible(method_->parentWidget(), draft.kind == ProxyKind::shadowsocks);
    {
        const QSignalBlocker quiet(method_);
        // A method of "aes-256-gcm" selects index 1. A method that isn't in the list gives -1,
        // which leaves the picker without a selection.
        method_->setCurrentIndex(method_->findData(qt(draft.method)));
    }

    const bool expanded = advancedToggle_->isChecked();
    GlassFormSection::setRowVisible(advancedHolder_, expanded);
    advancedToggle_->setIcon(
        Symbols::icon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                      SystemColors::secondary()));
    certificateHolder_->setSectionVisible(certificate_ != nullptr);
    managedNote_->setVisible(logic_->subscriptionManaged());
    showFormMessage(*error_, logic_->error(), FormMessageTone::error, errorSection_);
}

// Opens without blocking and returns at once. The picker deletes itself on closing, which resets
// the QPointer picker_ and so allows the next one to open.
void ConnectionEditorView::openPicker(QDialog* picker) {
    picker_ = picker;
    dialogOfWindow(*picker);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->open();
}

// Only one picker may be open at a time, of either sort. The chosen node goes straight to the
// logic, and the form follows through the logic's signals.
void ConnectionEditorView::openSaved() {
    if (picker_) return;
    openPicker(new SavedConnectionPicker(
        logic_->model().sharedNodes(), [this](const clientcore::NodeProfile& node) { logic_->apply(node); },
        this));
}

void ConnectionEditorView::openTemplates() {
    if (picker_) return;
    auto* picker = new EnterpriseTemplatePicker(
        logic_->model(),
        [this](const clientcore::ConnectionTemplate& chosen) { logic_->applyTemplate(chosen); }, this);
    openPicker(picker);
}

// QDialog's accept and reject both call done, so saving, the cancel button and Esc all pass here.
// Logic and field must each be emptied: clearing the field emits no textEdited and so wouldn't
// reach the logic. An open picker is closed before the sheet it lies over.
void ConnectionEditorView::done(int result) {
    // The typed secret leaves with the sheet, undo history and all.
    logic_->discardSecret();
    EditorFields::clearSecret(*password_);
    if (picker_) picker_->close();
    QDialog::done(result);
}

}  // namespace tavorin
