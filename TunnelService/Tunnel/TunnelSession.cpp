/*
 * Brings up one tunnel run and keeps its parts together. start() takes secrets and profile, builds
 * the engine's document, starts the bridges and then the engine, and waits for the control API
 * before it creates answers_, which answer() depends on. redaction_ is shared with the engine and
 * the bridges, so secrets are added to it before the process that could print them starts.
 * endReason_ carries an unexpected exit into the wait that start() may still be in.
 */
#include "TunnelSession.h"

#include <sys/random.h>

#include <QCoroTimer>
#include <QDateTime>
#include <QTimer>

#include "LoopbackPorts.h"
#include "Records/TunnelSecrets.h"
#include "TunnelError.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/Models.h"
#include "clientcore/support/Messages.h"

namespace tavorin::tunnel {

namespace {

using namespace std::chrono_literals;
using clientcore::formatMessage;

constexpr auto controlApiWait = 20s;
constexpr auto controlApiRetry = 100ms;
// 32 bytes of kernel randomness as hexadecimal digits.
std::string randomSecret() {
    unsigned char bytes[32];
    std::size_t filled = 0;
    // getrandom() may deliver fewer bytes than asked or be interrupted, so the loop goes on until
    // all 32 are filled. The result has 64 digits.
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (got < 0 && errno != EINTR)
            throw TunnelError("无法生成控制接口的随机密钥。");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

// Absent and undecodable credentials both throw, so start() ends before any process is launched.
TunnelHandoff::Secrets readSecrets(const wire::tunnelprocess::StartRequest& request) {
    const auto option = request.options.find(std::string(TunnelHandoff::optionKey));
    if (option == request.options.end()) {
        if (request.onDemand) throw TunnelError("按需连接缺少节点凭据：请先在应用中连接一次。");
        throw TunnelError("启动请求缺少节点凭据：请在应用中重新连接。");
    }
    std::optional<TunnelHandoff::Secrets> secrets = TunnelHandoff::Secrets::decode(option->second);
    if (!secrets) throw TunnelError("启动请求中的节点凭据无法读取：请在应用中重新连接。");
    return std::move(*secrets);
}

// The engine asks nobody the gateway's questions: a gateway that wants a second factor ends
// the engine, and the user learns why it cannot be used here.
QString gatewayEnded(const QString& reason) {
    return QString::fromStdString(
        formatMessage("SSL-VPN 网关连接已结束。%@ "
                      "如果网关要求二次认证（动态口令、令牌或选择），当前的命令行引擎无法转交这些问题，这样的"
                      "网关暂时不能连接。",
                      {reason.toStdString()}));
}

double nowSinceReferenceDate() { return clientcore::Timestamp::now().secondsSinceReferenceDate; }

}  // namespace

// directory_ is built from settings_, as the parameter has been moved from by then; settings_ must
// therefore stay declared before directory_.
TunnelSession::TunnelSession(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), directory_(settings_.directoryFd) {}

TunnelSession::~TunnelSession() = default;

QCoro::Task<void> TunnelSession::start(wire::tunnelprocess::StartRequest request) {
    const TunnelHandoff::Secrets secrets = readSecrets(request);
    // Done before the engine and the bridges exist, so that their very first line of output is
    // already covered.
    for (const auto& [id, secret] : secrets.secrets.entries()) redaction_->add(secret);
    for (const auto& [id, secret] : secrets.pluginSecrets.entries()) redaction_->add(secret);

    const clientcore::ProfileSnapshot snapshot = directory_.loadProfile();
    if (!ruleSets_.isValid()) throw TunnelError("无法准备规则集文件。");
    // The directory belongs to a member and is removed with the session, so the copies outlast
    // this coroutine and stay there for the running engine.
    const std::filesystem::path ruleSetDirectory(ruleSets_.path().toStdString());
    directory_.copyRuleSets(snapshot.settings, ruleSetDirectory);

    const auto secretOf = [&](const clientcore::Uuid& id) -> std::string {
        if (const std::string* secret = secrets.secrets.find(id)) return *secret;
        // The message names the node if the profile knows it; otherwise the ID stands in for the
        // name.
        std::string name = id.text();
        for (const clientcore::NodeProfile& node : snapshot.nodes) {
            if (node.id == id) name = node.name;
        }
        throw TunnelError(formatMessage("缺少节点“%@”的凭据：请在应用中重新连接。", {name}));
    };
    const auto pluginSecretOf = [&](const clientcore::Uuid& id) -> std::optional<std::string> {
        if (const std::string* secret = secrets.pluginSecrets.find(id)) return *secret;
        // Unlike a missing node secret, a missing plugin secret is passed on as absent, leaving
        // the decision to the builder.
        return std::nullopt;
    };
    // The same port goes to the builder, to the document's check inbound and to the answers; the
    // three must agree.
    const std::uint16_t checkPort = freeLoopbackPort();
    EngineDocument document(clientcore::ConfigBuilder::build(snapshot, secretOf, pluginSecretOf,
                                                             clientcore::ConfigBuilder::Inbound::tun,
                                                             checkPort, ruleSetDirectory));
    const bool gateway = document.gateway();

    engine_ = std::make_unique<Engine>(Engine::locate(settings_.engine), redaction_);
    connect(engine_.get(), &Engine::exited, this, [this, gateway](const QString& reason) {
        // Stored before the signal goes out, because untilControlApiAnswers() looks at it to stop
        // early with the real cause.
        endReason_ = gateway ? gatewayEnded(reason) : reason;
        Q_EMIT ended(*endReason_);
    });
    co_await engine_->checkVersion();

    bridges_ = std::make_unique<KcptunBridges>(settings_.kcptunClient);
    connect(bridges_.get(), &KcptunBridges::exited, this, [this](const QString& reason) {
        endReason_ = reason;
        Q_EMIT ended(reason);
    });
    co_await bridges_->start(document, redaction_);

    const std::uint16_t controlPort = freeLoopbackPort();
    const std::string controlSecret = randomSecret();
    redaction_->add(controlSecret);
    document.addControlApi(controlPort, controlSecret);
    // The user name is the first 16 digits of one random text, the password all 64 digits of
    // another.
    const CheckInbound checkInbound{checkPort, randomSecret().substr(0, 16), randomSecret()};
    redaction_->add(checkInbound.password);
    document.addCheckInbound(checkPort, checkInbound.username, checkInbound.password);
    // Taken after both additions, as later changes to the document would not reach the engine. The
    // very text that was checked is the one that is run.
    const std::string configuration = document.text();
    co_await engine_->check(configuration);
    engine_->run(configuration);

    api_ = std::make_unique<ControlApi>(controlPort, QString::fromStdString(controlSecret));
    // Until this returns, answers_ is null and provider messages get no answer.
    co_await untilControlApiAnswers();
    api_->followTraffic();
    answers_ = std::make_unique<ProviderAnswers>(
        *api_, ProviderAnswers::Settings{checkInbound, checkTarget(snapshot, gateway), gateway,
                                         nowSinceReferenceDate});
}

QCoro::Task<void> TunnelSession::untilControlApiAnswers() {
    // The steady clock keeps a change of the system time from stretching or cutting the wait. The
    // limit is tested at the start of a round, so the last round can run somewhat past the 20
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + controlApiWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (endReason_) throw TunnelError(endReason_->toStdString());
        const std::optional<QByteArray> proxies = co_await api_->get(QStringLiteral("/proxies"), 1s);
        if (proxies) co_return;
        // Tested again, since the engine or a bridge may have ended while the request was pending;
        // the error then gives that reason and not the general one below.
        if (endReason_) throw TunnelError(endReason_->toStdString());
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(controlApiRetry);
        co_await pause;
    }
    throw TunnelError("隧道引擎已启动，但它的本地控制接口没有响应。");
}

CheckTarget TunnelSession::checkTarget(const clientcore::ProfileSnapshot& snapshot, bool gateway) const {
    // A configured address comes first, then the selected node's own test page if this is a
    // gateway, then the public page. Just the first brings its own roots; the others pass an empty
    // list.
    if (!settings_.checkURL.isEmpty()) return {settings_.checkURL, settings_.checkRoots};
    if (gateway) {
        if (const std::optional<clientcore::NodeProfile> node = snapshot.selectedNode();
            node && node->enterprise && node->enterprise->testURL)
            return {QUrl(QString::fromStdString(*node->enterprise->testURL)), {}};
    }
    const std::string_view page = clientcore::ConfigBuilder::urlTestURL;
    return {QUrl(QString::fromLatin1(page.data(), static_cast<qsizetype>(page.size()))), {}};
}

QCoro::Task<std::optional<std::string>> TunnelSession::answer(std::string request) {
    if (!answers_) co_return std::nullopt;
    co_return co_await answers_->answer(std::move(request));
}

QCoro::Task<void> TunnelSession::stop() {
    // Reverse of the starting order: the engine goes before the bridges. Either pointer is null if
    // start() failed early, or was never called.
    if (engine_) co_await engine_->stop();
    if (bridges_) co_await bridges_->stop();
}

}  // namespace tavorin::tunnel
