/*
 * Carries tunnel operations to a local service as numbered frames over one Unix socket and turns
 * the replies into configurations, statuses and errors. A save, load or start goes through
 * request(), which connects if needed, sends a frame and parks its coroutine in pending_ under the
 * request number; readFrames() decodes what arrives and dispatch() resumes the coroutine with that
 * number. Status frames bypass pending_ and update statuses_, the cache that sessions read.
 * Resumed coroutines and handlers can destroy the client, so sessions and the reply loops hold a
 * weak pointer to alive_ and test it before touching the client again.
 */
#include "Platform/TunnelServiceClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <coroutine>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "Platform/AppMessages.h"
#include "Platform/PlatformLog.h"
#include "Platform/WorkerJob.h"
#include "Wire/Records.h"

namespace tavorin {
namespace {

namespace json = clientcore::json;
namespace codes = wire::errorcodes;
using Case = TunnelSystemError::Case;

// A connect that finds the service's backlog full (EAGAIN, a connect flood) is tried again
// this often, for this long, before the service counts as missing.
constexpr std::chrono::milliseconds connectRetry(50);
// Measured from connectIfNeeded(), not from the latest retry: at 50 ms a try, a full backlog is
// probed about 100 times at most before connectFailed().
constexpr std::chrono::milliseconds connectPatience(5000);
constexpr int reconnectIntervalMs = 2000;

// Also used by send() for a frame that is refused locally, so both sources give the same errors. A
// code that matches no line ends as serviceFailed.
TunnelSystemError errorOfCode(std::string_view code, std::string_view detail = {}) {
    if (code == codes::notFound) return TunnelSystemError(Case::configurationStale);
    if (code == codes::invalidConfiguration || code == codes::tooManyConfigurations)
        return TunnelSystemError(Case::invalidConfiguration);
    // Must stand before the plain tooLarge test, which would otherwise catch it and tell the user
    // that the configuration is too big rather than the start options.
    if (code == codes::tooLarge && detail == wire::toolargereasons::startOptions)
        return TunnelSystemError(
            Case::invalidConfiguration,
            localized("连接所需的节点信息太多（超过 64 MiB），请减少分组中的节点后重试。"));
    if (code == codes::tooLarge)
        return TunnelSystemError(
            Case::invalidConfiguration,
            localized("配置太大：每个配置最多 256 KiB，一个用户的全部配置合计不能超过约 1 MiB。"));
    if (code == codes::disabled) return TunnelSystemError(Case::configurationDisabled);
    if (code == codes::notRunning) return TunnelSystemError(Case::notConnected);
    if (code == codes::sharedDirectoryRefused) return TunnelSystemError(Case::sharedDirectoryRefused);
    if (code == codes::tunnelFailed) return TunnelSystemError(Case::tunnelFailed, detail);
    if (code == codes::tunnelExited) return TunnelSystemError(Case::tunnelExited);
    if (code == codes::onDemandWithoutSecrets) return TunnelSystemError(Case::onDemandWithoutSecrets);
    // A storage failure with another detail falls through to serviceFailed below.
    if (code == codes::storageFailed && detail == wire::storagereasons::noSpace)
        return TunnelSystemError(Case::outOfSpace);
    return TunnelSystemError(Case::serviceFailed);
}

// A payload that is not valid JSON becomes serviceFailed, so no JsonError escapes to the caller
// that waits in request().
TunnelSystemError errorOfFrame(const wire::Frame& frame) {
    try {
        const auto error = wire::wireErrorFromJson(wire::parsePayload(frame.payload));
        return errorOfCode(error.code, error.detail);
    } catch (const json::JsonError&) {
        return TunnelSystemError(Case::serviceFailed);
    }
}

std::string savePayload(const TunnelConfigurationFields& fields) {
    return json::dump(json::Json{{"fields", wire::configurationFieldsToJson(fields)}});
}

// Reasserting counts as running, so provider messages are still accepted while a tunnel
// re-establishes itself.
bool tunnelRuns(TunnelStatus status) {
    return status == TunnelStatus::connecting || status == TunnelStatus::connected ||
           status == TunnelStatus::reasserting;
}

}  // namespace

// The outcome of one request: the reply frame, or the error it ended with. A coroutine waits
// on it, or a provider-message handler takes it.
struct TunnelServiceClient::Reply {
    // Either this or `failure` is set, not both: the entry leaves pending_ before its outcome is
    // stored, so nothing can settle it twice.
    std::optional<wire::Frame> frame;
    std::exception_ptr failure;
    // Null until the coroutine suspends, and null again once it has resumed or been destroyed.
    // Whoever stores the outcome tests it before resuming.
    std::coroutine_handle<> waiting;
};

// request() fills `reply`; sendMessage() and the hello fill `handler`. The kinds are told apart by
// testing these, and requestsPending() counts only entries with a reply, so messages and the hello
// do not hold up requestsAnswered().
struct TunnelServiceClient::Pending {
    // Shared with the coroutine in request(), since either side can go first: a destroyed caller
    // leaves its entry in pending_ until the reply comes.
    std::shared_ptr<Reply> reply;         // for requests
    TunnelSession::ReplyHandler handler;  // for provider messages
};

namespace {

// Trivially destructible on purpose (CONTRIBUTING.md, rule 3).
struct ReplyAwaiter {
    // Not owned: request() keeps the shared pointer in its coroutine frame for as long as this is
    // used.
    TunnelServiceClient::Reply* reply;

    bool await_ready() const noexcept { return reply->frame.has_value() || reply->failure; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { reply->waiting = handle; }
    // Clears the handle first so it cannot be resumed again. A failure is rethrown inside the
    // waiting coroutine; a frame is moved out, so it can be taken once.
    wire::Frame await_resume() const {
        reply->waiting = nullptr;
        if (reply->failure) std::rethrow_exception(reply->failure);
        return std::move(*reply->frame);
    }
};

// A caller destroyed while it waits must never be resumed.
struct WaitingGuard {
    // Has to outlive the guard: request() declares its shared pointer first, so the guard is
    // destroyed before it.
    TunnelServiceClient::Reply& reply;
    ~WaitingGuard() { reply.waiting = nullptr; }
};

}  // namespace

// Shared by the waiting coroutine and drainWaiters_, so the flag can still be read after the
// client is gone.
struct TunnelServiceClient::DrainWait {
    std::coroutine_handle<> waiting;
    bool clientGone = false;  // resumed by the client's destructor: touch nothing of it
};

namespace {

struct DrainAwaiter {
    TunnelServiceClient::DrainWait* wait;

    // Suspending without a check loses no wake-up, because requestsAnswered() tests
    // requestsPending() just before and nothing else runs in between.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { wait->waiting = handle; }
    void await_resume() const noexcept { wait->waiting = nullptr; }
};

// Clears the handle when the waiting coroutine is destroyed, so resumeDrainWaiters() skips it.
struct DrainGuard {
    TunnelServiceClient::DrainWait& wait;
    ~DrainGuard() { wait.waiting = nullptr; }
};

}  // namespace

// A session may outlive its client. It holds a plain reference, which may be used only after
// alive_ was found unexpired; the client in turn keeps sessions weakly, so there is no ownership
// cycle.
class TunnelServiceClient::Session final : public TunnelSession {
   public:
    Session(TunnelServiceClient& client, std::weak_ptr<bool> alive, std::string identifier)
        : identifier(std::move(identifier)), client_(client), alive_(std::move(alive)) {}

    // Empty until the first save() of a new configuration fills it in. Until then the status reads
    // as invalid, start() throws and stop() does nothing.
    std::string identifier;

    // Answered from the cache without asking the service, so it is as recent as the last status
    // frame or reply that carried a state.
    TunnelStatus status() const override { return cached().status; }

    std::optional<clientcore::Timestamp> connectedDate() const override {
        const auto date = cached().connectedDate;
        if (!date) return std::nullopt;
        return clientcore::Timestamp{*date};
    }

    // The options carry every node's secret, megabytes at a large profile: they are encoded on
    // a worker, and live there and in the payload only until the frame is written. A stop asked
    // meanwhile wins: the start is then not sent at all, as it would reach the service after it.
    QCoro::Task<void> start(TunnelStartOptions options) override {
        if (alive_.expired()) throw TunnelSystemError(Case::serviceUnavailable);
        if (identifier.empty()) throw TunnelSystemError(Case::invalidConfiguration);
        // This session may be gone when the payload is ready; the client is checked by `alive`.
        TunnelServiceClient& client = client_;
        const std::weak_ptr<bool> alive = alive_;
        std::string id = identifier;
        // A count rather than a flag, so only stops during the encoding matter: with 3 stops
        // before, one more makes 4 and the start is dropped, while the earlier 3 do not cancel it.
        const std::uint64_t stopsBefore = client.stopsAsked(id);
        auto encode = [options = std::move(options)]() mutable {
            return json::dump(json::Json{{"options", wire::startOptionsToJson(std::move(options))}});
        };
        std::string payload =
            co_await startOnWorker({platformLog, "encoding the tunnel's start options"}, std::move(encode));
        // Has to come before stopsAsked(): once alive has expired, `client` refers to a destroyed
        // object.
        if (alive.expired()) throw TunnelSystemError(Case::serviceUnavailable);
        // Ends without an error, so the caller sees a completed start although nothing was sent.
        if (client.stopsAsked(id) != stopsBefore) co_return;
        co_await client.request(wire::frametypes::start, std::move(id), std::move(payload));
    }

    void stop() override {
        if (alive_.expired() || identifier.empty()) return;
        // Counted before the request is made, so a start still being encoded is dropped even if
        // the service cannot be reached.
        ++client_.stopsAsked_[identifier];
        // The client and identifier are parameters, not captures: parameters are kept in the
        // coroutine's frame, while captures would vanish with this lambda when stop() returns.
        auto stopping = [](TunnelServiceClient& client, std::string id) -> QCoro::Task<> {
            try {
                co_await client.request(wire::frametypes::stop, std::move(id), {}, false);
            } catch (const TunnelSystemError&) {
                // Nothing to stop without a service.
            }
        };
        QCoro::connect(stopping(client_, identifier), &client_, [] {});
    }

    // A message that cannot be sent throws and its handler is not called. Once it is pending, the
    // handler gets one call, with the reply's bytes or with no data.
    void sendProviderMessage(const QByteArray& message, ReplyHandler handler) override {
        if (alive_.expired() || identifier.empty() || !tunnelRuns(status()))
            throw TunnelSystemError(Case::notConnected);
        client_.sendMessage(identifier, message, std::move(handler));
    }

    // No value means either that the service reports no error or that there is no client or saved
    // configuration to ask about.
    QCoro::Task<std::optional<TunnelSystemError>> fetchLastDisconnectError() override {
        if (alive_.expired() || identifier.empty()) co_return std::nullopt;
        const auto frame =
            co_await client_.request(wire::frametypes::lastDisconnectError, identifier, {}, false);
        const auto value = wire::parsePayload(frame.payload);
        const json::ObjectReader reader(value);
        if (const auto* error = reader.optional("error")) {
            const auto wireError = wire::wireErrorFromJson(*error);
            co_return errorOfCode(wireError.code, wireError.detail);
        }
        co_return std::nullopt;
    }

   private:
    // Falls back to a default entry, invalid and without a date, for a configuration the service
    // has not described yet.
    CachedStatus cached() const {
        if (alive_.expired() || identifier.empty()) return {};
        const auto found = client_.statuses_.find(identifier);
        return found == client_.statuses_.end() ? CachedStatus{} : found->second;
    }

    TunnelServiceClient& client_;
    std::weak_ptr<bool> alive_;
};

TunnelServiceOptions TunnelServiceOptions::forLaunch(const LaunchArguments& arguments) {
    TunnelServiceOptions options;
    if (auto socket = arguments.tunnelServiceSocket()) {
        options.socketPath = std::move(*socket);
        // tryConnect() compares this with the uid at the other end of the socket; left at 0, a
        // service run by an ordinary user would be refused.
        options.serviceUid = ::getuid();
    }
    return options;
}

TunnelServiceClient::TunnelServiceClient(Options options) : options_(std::move(options)) {
    connect(&socket_, &QLocalSocket::readyRead, this, &TunnelServiceClient::readFrames);
    connect(&socket_, &QLocalSocket::disconnected, this, &TunnelServiceClient::connectionLost);
    reconnect_.setInterval(reconnectIntervalMs);
    connect(&reconnect_, &QTimer::timeout, this, [this] {
        std::erase_if(sessions_, [](const auto& session) { return session.expired(); });
        // Without a live session there is no status to follow. A later request still connects by
        // itself through connectIfNeeded().
        if (link_ != Link::down || sessions_.empty()) {
            reconnect_.stop();
            return;
        }
        // Follow the status again once the service is back (a restart, an upgrade).
        auto resync = [](TunnelServiceClient& client) -> QCoro::Task<> {
            try {
                // The returned list is dropped. What counts is the side effect: statuses_ is
                // refreshed, and existing sessions are notified where the status differs.
                co_await client.loadAll();
            } catch (const TunnelSystemError&) {
                // Still away: the timer tries again.
            }
        };
        QCoro::connect(resync(*this), this, [] {});
    });
}

TunnelServiceClient::~TunnelServiceClient() {
    // First of all, so that whatever is resumed below finds its weak pointer expired and
    // connectIfNeeded() refuses new requests.
    alive_.reset();
    // Before abort(), whose disconnected signal would otherwise run connectionLost() during
    // destruction.
    socket_.disconnect(this);
    socket_.abort();
    // As when the connection is lost: every pending provider message gets its one call with no
    // data, every waiting request fails and every requestsAnswered() caller returns, so each
    // waiting coroutine goes on to its end (and its frame is freed). None of them may touch
    // this client afterwards: requests are refused from here on, and the drain waiters are
    // told to return at once.
    auto pending = std::move(pending_);
    pending_.clear();
    auto drainWaiters = std::move(drainWaiters_);
    drainWaiters_.clear();
    for (auto& [id, entry] : pending) {
        if (entry->handler) {
            entry->handler(std::nullopt);
            continue;
        }
        entry->reply->failure = std::make_exception_ptr(TunnelSystemError(Case::serviceFailed));
        if (entry->reply->waiting) entry->reply->waiting.resume();
    }
    for (const auto& wait : drainWaiters) {
        // Set before the resume, because requestsAnswered() reads it as soon as it wakes and would
        // otherwise go back to its loop and touch the client.
        wait->clientGone = true;
        if (wait->waiting) wait->waiting.resume();
    }
}

QCoro::Task<void> TunnelServiceClient::requestsAnswered() {
    // Tested again after each wake-up: a waiter resumed earlier in the same round may have sent a
    // new request, and then this one queues up once more.
    while (requestsPending()) {
        auto wait = std::make_shared<DrainWait>();
        drainWaiters_.push_back(wait);
        const DrainGuard guard{*wait};
        co_await DrainAwaiter{wait.get()};
        if (wait->clientGone) co_return;
    }
}

bool TunnelServiceClient::requestsPending() const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const auto& entry) { return entry.second->reply; });
}

// Called once a batch of replies is handled, so the requests they caused are already sent.
void TunnelServiceClient::resumeDrainWaiters() {
    if (requestsPending()) return;
    // Moved to a local because a resumed waiter may push a new entry into drainWaiters_, which
    // would invalidate an iteration over the member.
    auto waiters = std::move(drainWaiters_);
    drainWaiters_.clear();
    for (const auto& wait : waiters)
        if (wait->waiting) wait->waiting.resume();
}

// Uses a loadAll request as the probe and ignores its content, so statuses_ stays as it was. An
// error reply counts as no answer, just like a failed connection.
QCoro::Task<bool> TunnelServiceClient::serviceAnswers() {
    try {
        co_await request(wire::frametypes::loadAll, {}, {}, false);
        co_return true;
    } catch (const TunnelSystemError&) {
        co_return false;
    }
}

void TunnelServiceClient::connectIfNeeded() {
    // A caller resumed by the destructor sends nothing more.
    if (!alive_) throw TunnelSystemError(Case::serviceUnavailable);
    if (link_ != Link::down) return;
    // Clears what is left of an earlier connection. As link_ is still down, connectionLost()
    // ignores a disconnected signal that comes from this.
    socket_.abort();
    // Half a frame left from the old connection would otherwise be joined to the first bytes of
    // the new one.
    decoder_ = {};
    // From here on further requests return early above and append their frames behind the hello in
    // unsent_.
    link_ = Link::connecting;
    connectDeadline_ = std::chrono::steady_clock::now() + connectPatience;
    // The service takes frames in order: requests may follow the hello at once.
    auto hello = std::make_unique<Pending>();
    // The answer is not used, but the entry gives dispatch() something to match it with, and being
    // a handler it does not count as a pending request.
    hello->handler = [](std::optional<QByteArray>) {};
    pending_.emplace(
        send(wire::frametypes::hello, {}, json::dump(json::Json{{"version", wire::protocolVersion}}), true),
        std::move(hello));
    // Never waits on the main thread: the attempt and its retries run from the event loop.
    QMetaObject::invokeMethod(this, &TunnelServiceClient::tryConnect, Qt::QueuedConnection);
}

void TunnelServiceClient::tryConnect() {
    if (link_ != Link::connecting) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, as the terminating zero needs a byte: on Linux sun_path holds 108,
    // so a path of 107 characters fits and one of 108 does not.
    if (options_.socketPath.size() >= sizeof(address.sun_path)) return connectFailed();
    std::memcpy(address.sun_path, options_.socketPath.c_str(), options_.socketPath.size() + 1);
    // Non-blocking, so a full backlog returns EAGAIN instead of stalling the event loop;
    // close-on-exec keeps the descriptor out of child processes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return connectFailed();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved at once, since close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN && std::chrono::steady_clock::now() < connectDeadline_) {
            // link_ stays at connecting, so requests keep collecting in unsent_. The next try
            // makes a fresh socket.
            QTimer::singleShot(connectRetry, this, &TunnelServiceClient::tryConnect);
            return;
        }
        return connectFailed();
    }
    // Only the service's own user, or root, may receive what we send (secrets among it).
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // With serviceUid 1000, peers running as 1000 or 0 pass and 1001 is refused. All frames are
    // still in unsent_ at this point.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        (credentials.uid != options_.serviceUid && credentials.uid != 0)) {
        qWarning("refusing the tunnel service socket %s: its owner is not the expected user",
                 options_.socketPath.c_str());
        ::close(fd);
        return connectFailed();
    }
    // On success the socket object owns the descriptor; on failure it is still ours to close.
    if (!socket_.setSocketDescriptor(fd)) {
        ::close(fd);
        return connectFailed();
    }
    link_ = Link::up;
    reconnect_.stop();
    // Holds the hello first and then the requests in the order they were made.
    std::string held = std::exchange(unsent_, std::string());
    socket_.write(held.data(), static_cast<qint64>(held.size()));
    // Overwrites our copy, which may contain a start's secrets; write() has already buffered its
    // own.
    held.assign(held.size(), '\0');
}

void TunnelServiceClient::connectFailed() {
    // Down before the callers are failed, so one that tries again at once begins a new attempt
    // instead of joining this dead one.
    link_ = Link::down;
    // Secrets in a start request waiting for the connection go no further.
    unsent_.assign(unsent_.size(), '\0');
    // Emptied before failPending(): a caller resumed there may begin a new attempt, and its hello
    // must be the first frame in the buffer.
    unsent_.clear();
    failPending(Case::serviceUnavailable);
}

std::uint64_t TunnelServiceClient::send(std::string_view type, const std::string& configID,
                                        std::string_view payload, bool hasData) {
    // Used up even if the encoding below fails; numbers have to be unique, not consecutive.
    const auto requestID = nextRequestID_++;
    std::string bytes;
    try {
        bytes = wire::encodeFrame({std::string(type), requestID, configID, hasData}, payload);
    } catch (const wire::FrameError& error) {
        qWarning("a %.*s request of %zu bytes does not fit one frame: %s", static_cast<int>(type.size()),
                 type.data(), payload.size(), error.what());
        // Thrown before anything is written or buffered, and before the caller adds its entry to
        // pending_, so a refused frame leaves nothing behind.
        throw errorOfCode(codes::tooLarge, type == wire::frametypes::start
                                               ? wire::toolargereasons::startOptions
                                               : std::string_view());
    }
    if (link_ == Link::up)
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    else
        unsent_ += bytes;  // sent once the service's identity is checked
    // The caller adds its pending_ entry right after this. Replies are read from the event loop,
    // so none can arrive in between.
    return requestID;
}

QCoro::Task<wire::Frame> TunnelServiceClient::request(std::string_view type, std::string configID,
                                                      std::string payload, bool hasData) {
    connectIfNeeded();
    auto entry = std::make_unique<Pending>();
    auto reply = std::make_shared<Reply>();
    entry->reply = reply;
    // Sent before the entry is registered: if the frame is too large, this throws and pending_ has
    // no request that would never be answered.
    const auto requestID = send(type, configID, payload, hasData);
    pending_.emplace(requestID, std::move(entry));
    // Written: the payload (a start's secrets) is not kept while the reply is awaited.
    std::string().swap(payload);
    const WaitingGuard guard{*reply};
    // The client may be gone when this resumes, so the code after it uses locals only.
    auto frame = co_await ReplyAwaiter{reply.get()};
    if (frame.header.type == wire::frametypes::error) throw errorOfFrame(frame);
    co_return frame;
}

void TunnelServiceClient::sendMessage(const std::string& configID, const QByteArray& message,
                                      TunnelSession::ReplyHandler handler) {
    connectIfNeeded();
    auto entry = std::make_unique<Pending>();
    entry->handler = std::move(handler);
    // The message is copied into the frame, so the caller's buffer is needed only during this
    // call.
    const auto requestID =
        send(wire::frametypes::message, configID,
             std::string_view(message.constData(), static_cast<std::size_t>(message.size())), true);
    pending_.emplace(requestID, std::move(entry));
}

void TunnelServiceClient::readFrames() {
    const auto bytes = socket_.readAll();
    // One read may bring part of a frame or several; the decoder keeps an incomplete tail for the
    // next read.
    decoder_.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Complete frames are collected before the first is dispatched, because a resumed caller may
    // destroy the client and its decoder with it.
    std::vector<wire::Frame> frames;
    try {
        while (auto frame = decoder_.next()) frames.push_back(std::move(*frame));
    } catch (const wire::FrameError& error) {
        qWarning("the tunnel service broke the frame format: %s", error.what());
        // After a malformed frame the start of the next one is unknown, so the connection is given
        // up. Frames decoded before it are still handled below.
        socket_.abort();
    }
    const std::weak_ptr<bool> alive = alive_;
    for (const auto& frame : frames) {
        if (alive.expired()) return;  // a resumed caller destroyed the client
        dispatch(frame);
    }
    if (!alive.expired()) resumeDrainWaiters();
}

void TunnelServiceClient::dispatch(const wire::Frame& frame) {
    const auto& header = frame.header;
    // Pushed by the service on its own account: matched by configuration, not by request number.
    if (header.type == wire::frametypes::status) {
        try {
            const auto event = wire::decodeStatusEvent(frame.payload);
            updateStatus(header.configID, event.status, event.connectedDate, true);
        } catch (const json::JsonError&) {
            qWarning("the tunnel service sent an unreadable status");
        }
        return;
    }
    const auto found = pending_.find(header.requestID);
    if (found == pending_.end()) return;
    // Taken out before the handler or coroutine runs, since that code may send new requests or
    // destroy the client, and the answered request must no longer count as pending.
    auto entry = std::move(found->second);
    pending_.erase(found);
    if (entry->handler) {
        // An error frame, or a reply marked as having no data, gives no value; a reply with data
        // of zero length gives an empty array, which is different.
        const bool answered = header.type == wire::frametypes::reply && header.hasData;
        entry->handler(answered ? std::optional<QByteArray>(QByteArray(
                                      frame.payload.data(), static_cast<qsizetype>(frame.payload.size())))
                                : std::nullopt);
        return;
    }
    entry->reply->frame = frame;
    // The last step, as the resumed coroutine may destroy the client.
    if (entry->reply->waiting) entry->reply->waiting.resume();
}

void TunnelServiceClient::connectionLost() {
    // Only a connection that was fully up counts as lost; failed attempts are handled by
    // connectFailed().
    if (link_ != Link::up) return;
    link_ = Link::down;
    qWarning("lost the connection to the tunnel service");
    const std::weak_ptr<bool> alive = alive_;
    // The resumed callers see link_ as down, so a request they make at once starts a new
    // connection.
    failPending(Case::serviceFailed);
    if (alive.expired()) return;
    // Without the service no tunnel runs (it ends them when it goes).
    for (auto& [configID, cached] : statuses_)
        if (cached.status != TunnelStatus::invalid && cached.status != TunnelStatus::disconnected)
            updateStatus(configID, TunnelStatus::disconnected, std::nullopt, true);
    reconnect_.start();
}

void TunnelServiceClient::failPending(TunnelSystemError::Case errorCase) {
    // Callers resumed below may send again. Their new entries go into the emptied member and are
    // not failed by this loop.
    auto pending = std::move(pending_);
    pending_.clear();
    const std::weak_ptr<bool> alive = alive_;
    for (auto& [id, entry] : pending) {
        if (alive.expired()) return;
        if (entry->handler) {
            entry->handler(std::nullopt);
            continue;
        }
        entry->reply->failure = std::make_exception_ptr(TunnelSystemError(errorCase));
        if (entry->reply->waiting) entry->reply->waiting.resume();
    }
    if (!alive.expired()) resumeDrainWaiters();
}

void TunnelServiceClient::updateStatus(const std::string& configID, TunnelStatus status,
                                       std::optional<double> connectedDate, bool notify) {
    // Stored before the signal, so a slot that asks the session for its status sees the new value.
    statuses_[configID] = {status, connectedDate};
    // Notified even when unchanged: an event may tell of a new last disconnect error.
    if (!notify) return;
    std::erase_if(sessions_, [](const auto& session) { return session.expired(); });
    // Strong references collected before emitting: a slot may add sessions or release the last
    // owner of one. Each load makes its own session for a configuration, so several can share an
    // identifier.
    std::vector<std::shared_ptr<Session>> live;
    for (const auto& weak : sessions_)
        if (auto session = weak.lock(); session && session->identifier == configID)
            live.push_back(std::move(session));
    for (const auto& session : live) Q_EMIT statusDidChange(session.get());
}

// Replaces the object's fields with the service's and refreshes the cache without a signal. A
// JsonError passes to reload(), which turns it into serviceFailed.
void TunnelServiceClient::adopt(TunnelConfiguration& configuration, const std::string& stateJson) {
    const auto state = wire::configurationStateFromJson(wire::parsePayload(stateJson));
    static_cast<TunnelConfigurationFields&>(configuration) = state.fields;
    updateStatus(state.identifier, state.status, state.connectedDate, false);
}

std::shared_ptr<TunnelConfiguration> TunnelServiceClient::makeObject(const std::string& identifier) {
    auto session = std::make_shared<Session>(*this, alive_, identifier);
    // Expired entries are removed on each creation, so repeated loads do not let the list grow
    // without end.
    std::erase_if(sessions_, [](const auto& weak) { return weak.expired(); });
    sessions_.push_back(session);
    return std::make_shared<TunnelConfiguration>(identifier, std::move(session));
}

QCoro::Task<TunnelConfigurationList> TunnelServiceClient::loadAll() {
    const auto frame = co_await request(wire::frametypes::loadAll, {}, {}, false);
    TunnelConfigurationList list;
    try {
        const auto value = wire::parsePayload(frame.payload);
        for (const auto& item : json::ObjectReader(value).array("configurations")) {
            const auto state = wire::configurationStateFromJson(item);
            auto object = makeObject(state.identifier);
            static_cast<TunnelConfigurationFields&>(*object) = state.fields;
            const auto previous = statuses_.find(state.identifier);
            // Compared before updateStatus() overwrites the cached entry. A configuration seen for
            // the first time is recorded silently; one cached as disconnected and now connected is
            // announced; an equal status is not.
            const bool changed = previous == statuses_.end() || previous->second.status != state.status;
            updateStatus(state.identifier, state.status, state.connectedDate,
                         changed && previous != statuses_.end());
            list.push_back(std::move(object));
        }
    } catch (const json::JsonError&) {
        throw TunnelSystemError(Case::serviceFailed);
    }
    co_return list;
}

// Looks up without inserting, so asking about a configuration that was never stopped adds no
// entry.
std::uint64_t TunnelServiceClient::stopsAsked(const std::string& configID) const {
    const auto found = stopsAsked_.find(configID);
    return found == stopsAsked_.end() ? 0 : found->second;
}

// Has no identifier yet; the service assigns one on the first save().
std::shared_ptr<TunnelConfiguration> TunnelServiceClient::makeConfiguration() { return makeObject({}); }

QCoro::Task<void> TunnelServiceClient::save(std::shared_ptr<TunnelConfiguration> configuration) {
    // Built before the co_await: this compiler mishandles brace-initialised temporaries there.
    auto payload = savePayload(*configuration);
    const auto frame =
        co_await request(wire::frametypes::save, configuration->identifier(), std::move(payload));
    try {
        const auto state = wire::configurationStateFromJson(wire::parsePayload(frame.payload));
        // A first save. The identifier goes to both the configuration and its session before
        // updateStatus(), which finds sessions by identifier and would otherwise notify nobody.
        if (configuration->identifier().empty()) {
            configuration->assignIdentifier(state.identifier);
            // The cast relies on the connection being the Session that makeObject() put there.
            static_cast<Session&>(configuration->connection()).identifier = state.identifier;
            updateStatus(state.identifier, state.status, state.connectedDate, true);
        } else {
            updateStatus(state.identifier, state.status, state.connectedDate, false);
        }
    } catch (const json::JsonError&) {
        throw TunnelSystemError(Case::serviceFailed);
    }
}

QCoro::Task<void> TunnelServiceClient::reload(std::shared_ptr<TunnelConfiguration> configuration) {
    // A configuration that was never saved is unknown to the service, so there is nothing to ask
    // for.
    if (configuration->identifier().empty()) throw TunnelSystemError(Case::configurationStale);
    const auto frame = co_await request(wire::frametypes::reload, configuration->identifier(), {}, false);
    try {
        // Unsaved edits in the object are overwritten here; if the request fails, this is not
        // reached and they stay.
        adopt(*configuration, frame.payload);
    } catch (const json::JsonError&) {
        throw TunnelSystemError(Case::serviceFailed);
    }
}

}  // namespace tavorin
