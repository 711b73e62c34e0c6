/*
 * Builds the advanced part of the connection editor and keeps it in step with the draft held by
 * the editor logic. The constructor creates the rows for the draft's protocol once; afterwards
 * refresh only shows, hides and refills them. User edits travel the other way, through callbacks
 * that change the draft by way of the logic object. Programmatic updates must not look like user
 * edits, so the code either listens to signals that only the user triggers or blocks signals while
 * it sets a value.
 */
#include "Editors/Connection/ConnectionAdvancedView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Editors/Connection/ConnectionAdvancedLogic.h"
#include "Editors/Connection/ConnectionEditorLogic.h"
#include "Editors/Connection/EditorFields.h"
#include "Editors/Connection/MetadataChoiceRow.h"
#include "Kit/LengthBoundNote.h"
#include "Kit/ScreenText.h"
#include "Kit/SectionNote.h"
#include "State/AppModel.h"

namespace tavorin {

using clientcore::ProxyKind;
using Entries = std::vector<std::pair<QString, QString>>;

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Each text serves as both the label and the stored value, for technical names that are not
// translated.
Entries verbatim(std::initializer_list<const char*> values) {
    Entries entries;
    for (const char* value : values) entries.emplace_back(QString::fromUtf8(value), QString::fromUtf8(value));
    return entries;
}

}  // namespace

// Rows are built for the kind the draft has now, and refresh uses their pointers according to the
// kind it finds later. The logic object is held by reference and must outlive the view, and a
// draft of another kind needs a new view.
ConnectionAdvancedView::ConnectionAdvancedView(ConnectionEditorLogic& logic, QWidget* parent)
    : QWidget(parent), logic_(logic) {
    setObjectName(QStringLiteral("connectionAdvancedSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    name_ = EditorFields::text(screenText("名称（留空使用服务器地址）"), QStringLiteral("connectionName"));
    // textEdited fires for typing but not for setText, so when refresh writes the name into the
    // field, the draft is not changed again.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        logic_.changeDraft([&](ConnectionDraft& draft) { draft.name = text.toStdString(); });
    });
    layout->addWidget(name_);
    layout->addWidget(lengthBoundNote(*name_, QStringLiteral("connectionNameCut")));
    const ProxyKind kind = logic_.draft().kind;
    if (kind == ProxyKind::fortinet) buildGatewayRows();
    if (kind == ProxyKind::trojan || kind == ProxyKind::vless || kind == ProxyKind::vmess) buildTlsRows();
    refresh();
}

// Puts the title and the control in one row and appends it to the view. The control becomes a
// child of that row, which is why refresh hides a picker through its parentWidget: the label
// disappears with it.
QWidget* ConnectionAdvancedView::labelled(const QString& title, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title);
    // Plain text keeps a title from being interpreted as rich text markup.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(control);
    // The local variable hides the member function of the same name, so the view's own layout has
    // to be reached through this.
    this->layout()->addWidget(row);
    return row;
}

void ConnectionAdvancedView::buildGatewayRows() {
    // The pointer to member tells the shared callback which draft field to write. It is captured
    // by value because the callback runs long after this function has returned.
    const auto choice = [this](MetadataChoiceRow::Definition definition,
                               std::string ConnectionDraft::*field) {
        auto* row = new MetadataChoiceRow(std::move(definition), [this, field](const std::string& value) {
            logic_.changeDraft([&](ConnectionDraft& draft) { draft.*field = value; });
        });
        layout()->addWidget(row);
        return row;
    };
    authGroup_ = choice({screenText("认证组 / Realm"),
                         QStringLiteral("enterpriseAuthGroup"),
                         screenText("默认（不设置）"),
                         "",
                         {}},
                        &ConnectionDraft::authGroup);
    pin_ = choice({screenText("证书策略"), QStringLiteral("enterprisePin"), screenText("系统信任"), "",
                   screenText("服务器公钥指纹 sha256:…")},
                  &ConnectionDraft::serverPin);
    manualPin_ = new QCheckBox(screenText("我已向管理员独立核对公钥指纹"));
    manualPin_->setObjectName(QStringLiteral("verifyManualEnterprisePin"));
    // toggled also fires when code changes the box, so refresh has to block signals around
    // setChecked.
    connect(manualPin_, &QCheckBox::toggled, &logic_, &ConnectionEditorLogic::setManualPinVerified);
    layout()->addWidget(manualPin_);
    testURL_ = choice({screenText("目标网络检测"),
                       QStringLiteral("enterpriseTestURL"),
                       screenText("默认（不设置）"),
                       "",
                       {}},
                      &ConnectionDraft::testURL);
    layout()->addWidget(
        new SectionNote(screenText("私有证书须通过独立渠道核对公钥；未设置检测地址时，仅确认网关认证。")));
}

void ConnectionAdvancedView::buildTlsRows() {
    // Adapts a setter on the draft to the callback a choice row expects. The setter is copied into
    // the result, since the row keeps using it after this function ends.
    const auto change = [this](auto edit) {
        return [this, edit](const std::string& value) {
            logic_.changeDraft([&](ConnectionDraft& draft) { edit(draft, value); });
        };
    };
    // Entries are not filled in here; refresh supplies them. activated fires only when the user
    // picks an entry, so refilling the list does not write to the draft.
    const auto picker = [this](const char* title, const char* identifier, auto edit) {
        QComboBox* box = EditorFields::picker(screenText(title), QString::fromLatin1(identifier));
        connect(box, &QComboBox::activated, this, [this, box, edit](int index) {
            const std::string value = EditorFields::valueAt(*box, index);
            logic_.changeDraft([&](ConnectionDraft& draft) { edit(draft, value); });
        });
        labelled(screenText(title), box);
        return box;
    };
    tls_ = new QCheckBox(screenText("TLS（校验证书）"));
    tls_->setObjectName(QStringLiteral("connectionTLS"));
    connect(tls_, &QCheckBox::toggled, this,
            [this](bool on) { logic_.changeDraft([&](ConnectionDraft& draft) { draft.setTls(on); }); });
    layout()->addWidget(tls_);
    serverName_ =
        new MetadataChoiceRow({screenText("TLS 服务器名称"),
                               QStringLiteral("connectionSNI"),
                               screenText("默认（跟随服务器地址）"),
                               "",
                               {}},
                              change([](ConnectionDraft& d, const std::string& v) { d.serverName = v; }));
    layout()->addWidget(serverName_);
    alpn_ = picker("ALPN", "connectionALPN", [](ConnectionDraft& d, const std::string& v) { d.setAlpn(v); });
    transport_ = picker("传输", "connectionTransport",
                        [](ConnectionDraft& d, const std::string& v) { d.setTransport(v); });
    wsPath_ = new MetadataChoiceRow(
        {screenText("WebSocket 路径"), QStringLiteral("connectionWSPath"), screenText("默认（/）"), "/", {}},
        change([](ConnectionDraft& d, const std::string& v) { d.setPath(v); }));
    wsHost_ = new MetadataChoiceRow({screenText("WebSocket Host"),
                                     QStringLiteral("connectionWSHost"),
                                     screenText("默认（不设置）"),
                                     "",
                                     {}},
                                    change([](ConnectionDraft& d, const std::string& v) { d.setWsHost(v); }));
    grpc_ =
        new MetadataChoiceRow({screenText("gRPC 服务名"),
                               QStringLiteral("connectionGRPCService"),
                               screenText("默认（空服务名）"),
                               "",
                               {}},
                              change([](ConnectionDraft& d, const std::string& v) { d.setServiceName(v); }));
    for (QWidget* row :
         {static_cast<QWidget*>(wsPath_), static_cast<QWidget*>(wsHost_), static_cast<QWidget*>(grpc_)})
        layout()->addWidget(row);
    security_ = picker("VMess 加密", "connectionSecurity",
                       [](ConnectionDraft& d, const std::string& v) { d.setSecurity(v); });
    alterID_ = new QSpinBox;
    alterID_->setObjectName(QStringLiteral("connectionAlterID"));
    // The spin box clamps to this range, so an edit made here cannot put a number outside 0 to
    // 65535 into the draft.
    alterID_->setRange(0, 65535);
    connect(alterID_, &QSpinBox::valueChanged, this, [this](int value) {
        logic_.changeDraft([&](ConnectionDraft& draft) { draft.setAlterID(value); });
    });
    // The title starts empty because the label includes the current number; refresh writes it
    // through the pointer fetched from the row.
    QWidget* alterRow = labelled(QString(), alterID_);
    alterLabel_ = alterRow->findChild<QLabel*>();
    flow_ = picker("VLESS Flow", "connectionFlow",
                   [](ConnectionDraft& d, const std::string& v) { d.setFlow(v); });
    packetEncoding_ = picker("数据包编码", "connectionPacketEncoding",
                             [](ConnectionDraft& d, const std::string& v) { d.setPacketEncoding(v); });
}

// isHidden must be read before setVisible changes it. It reflects the row's own hidden state
// rather than that of its ancestors, so a row already on show keeps its state across repeated
// refreshes.
void ConnectionAdvancedView::showRow(QWidget* row, bool visible, MetadataChoiceRow* choice) {
    // A row that comes into being again starts with its picker alone.
    if (choice && visible && row->isHidden()) choice->reset();
    row->setVisible(visible);
}

// Copies the draft into the widgets and can be called again at any time after construction. The
// gateway branch returns early because the TLS widgets were never created for that kind, and the
// same holds the other way round.
void ConnectionAdvancedView::refresh() {
    const ConnectionDraft& draft = logic_.draft();
    EditorFields::showText(*name_, draft.name);
    const auto rows = ConnectionAdvancedSettings::rowsFor(draft);
    // Kinds with neither group of rows have only the name field, and the row pointers must not be
    // used for them.
    if (!rows.gateway && !rows.transport) return;
    const auto& nodes = logic_.model().snapshot().nodes;
    // The nodes and the endpoint index are both taken from the logic object, because the index
    // refers to nodes by position in this list.
    const auto peers = ConnectionAdvancedSettings::peerValues(draft, nodes, logic_.savedEndpoints());
    if (rows.gateway) {
        authGroup_->refresh(draft.authGroup, peers.authGroups);
        pin_->refresh(draft.serverPin, peers.serverPins);
        testURL_->refresh(draft.testURL, peers.testURLs);
        manualPin_->setVisible(ConnectionAdvancedSettings::showsManualPinCheck(draft, logic_.trustedPin()));
        // Without the blocker, setChecked would emit toggled and report the state back to the
        // logic as if the user had just confirmed the pin.
        const QSignalBlocker quiet(manualPin_);
        manualPin_->setChecked(logic_.manualPinVerified());
        return;
    }
    showRow(tls_, rows.tlsToggle);
    {
        // Here an unblocked toggled would call setTls on the draft in the middle of the refresh
        // that is reading it.
        const QSignalBlocker quiet(tls_);
        tls_->setChecked(draft.tls());
    }
    // showRow comes before the row's own refresh: a row that reappears is reset first and then
    // filled with the current value and the peers' choices.
    showRow(serverName_, rows.serverName, serverName_);
    if (rows.serverName) serverName_->refresh(draft.serverName, peers.serverNames);
    showRow(alpn_->parentWidget(), rows.alpn);
    // The list is rebuilt on each pass because its last entry may depend on the draft: a value
    // outside the fixed ones gets an entry of its own.
    Entries alpn;
    for (const auto& entry : ConnectionAdvancedSettings::alpnEntries(draft.alpn()))
        alpn.emplace_back(qt(entry.label), qt(entry.value));
    EditorFields::showEntries(*alpn_, alpn, qt(draft.alpn()));
    EditorFields::showEntries(*transport_,
                              {{QStringLiteral("TCP"), QStringLiteral("tcp")},
                               {QStringLiteral("WebSocket"), QStringLiteral("ws")},
                               {QStringLiteral("gRPC"), QStringLiteral("grpc")}},
                              qt(draft.transport()));
    // Switching from WebSocket to gRPC hides the first two rows and brings up the third. Only rows
    // on show are refilled below; the hidden ones are filled when they return.
    showRow(wsPath_, rows.wsPath, wsPath_);
    showRow(wsHost_, rows.wsHost, wsHost_);
    showRow(grpc_, rows.grpcServiceName, grpc_);
    if (rows.wsPath) wsPath_->refresh(draft.path(), peers.wsPaths);
    if (rows.wsHost) wsHost_->refresh(draft.wsHost(), peers.wsHosts);
    if (rows.grpcServiceName) grpc_->refresh(draft.serviceName(), peers.grpcServiceNames);
    showRow(security_->parentWidget(), rows.vmess);
    showRow(alterID_->parentWidget(), rows.vmess);
    EditorFields::showEntries(*security_,
                              verbatim({"auto", "none", "zero", "aes-128-gcm", "chacha20-poly1305"}),
                              qt(draft.security()));
    alterLabel_->setText(screenText("Alter ID：") + QString::number(draft.alterID()));
    // When the user turns the spin box, the draft already has the new number and the two agree, so
    // the box is left alone. It is set, with signals blocked, only when the draft changed by
    // another route.
    if (alterID_->value() != draft.alterID()) {
        const QSignalBlocker quiet(alterID_);
        alterID_->setValue(static_cast<int>(draft.alterID()));
    }
    showRow(flow_->parentWidget(), rows.flow);
    // An empty value means the default here, unlike in the packet encoding list below.
    EditorFields::showEntries(*flow_,
                              {{screenText("默认"), QString()},
                               {QStringLiteral("xtls-rprx-vision"), QStringLiteral("xtls-rprx-vision")}},
                              qt(draft.flow()));
    showRow(packetEncoding_->parentWidget(), rows.packetEncoding);
    // Default and off are separate choices: the first stores the word \"default\", the second an
    // empty string. Merging them would lose the difference in the draft.
    EditorFields::showEntries(*packetEncoding_,
                              {{screenText("默认"), QStringLiteral("default")},
                               {screenText("关闭"), QString()},
                               {QStringLiteral("xudp"), QStringLiteral("xudp")},
                               {QStringLiteral("packetaddr"), QStringLiteral("packetaddr")}},
                              qt(draft.packetEncoding()));
}

}  // namespace tavorin
