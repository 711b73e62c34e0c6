/*
 * Serves clients on a local socket and runs at most one tunnel process for each configuration. A
 * client's frame passes through handle, which wants a hello first, then handleRequest, and looks
 * up a configuration under the connection's uid. What a tunnel sends returns through tunnelFrame
 * and its exit through tunnelFinished; setStatus passes changes on to the owner's clients. The
 * entries are the shared state, loaded by start before the socket listens. shutDown asks the
 * tunnels to stop, and stopped is emitted when none is left.
 */
#include "TunnelService.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <chrono>

#include "OnDemandEvaluation.h"
#include "SharedDirectory.h"
#include "Wire/Protocol.h"
#include "Wire/TunnelProcess.h"
#include "clientcore/Models.h"
#include "clientcore/support/AtomicFile.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Uuid.h"

namespace tavorin::daemon {
namespace {

namespace json = clientcore::json;
namespace codes = wire::errorcodes;
namespace tunnelframes = wire::tunnelprocess::frametypes;
using json::Json;

// Enforced where save creates an entry; configurations read from disk at the start are not held to
// it.
constexpr std::size_t maxConfigurationsPerUid = 32;
// Counts connections that have completed the hello; the next limit is for those that have not.
constexpr int maxConnectionsPerUid = 256;
constexpr int maxHandshakesPerUid = 64;
// What the configurations of one uid may take together in a loadAll reply, with room for the
// frame's header and the list around them.
constexpr std::size_t maxListedBytes = wire::maxFrameLength - 64 * 1024;
// Provider messages a tunnel may owe replies to, and the bytes toward it not yet read by it:
// past either, a message is answered at once with no data.
constexpr std::size_t maxPendingMessages = 64;
constexpr qint64 maxTunnelUnsent = 1024 * 1024;
// Over all uids together.
constexpr qsizetype maxConnections = 4096;
// The start options one uid's configurations may keep in memory together: two of the largest.
constexpr std::size_t maxKeptOptionsPerUid = 2 * wire::maxStartFrameLength;
double nowSinceReferenceDate() { return clientcore::Timestamp::now().secondsSinceReferenceDate; }

// The kernel recorded these credentials when the peer connected, so the uid is not something the
// client states in a message.
std::optional<uid_t> peerUid(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

// Counts the bytes of names and values, without the overhead of their encoding.
std::size_t optionsBytes(const TunnelStartOptions& options) {
    std::size_t bytes = 0;
    for (const auto& [name, value] : options) bytes += name.size() + value.size();
    return bytes;
}

// The socket's directory: made when missing, and refused when someone other than this
// service could replace the socket in it.
bool prepareSocketDirectory(const std::string& socketPath) {
    // For a socket at "/run/x/s.sock" this is "/run/x". The mkdir below makes that one level, so
    // its parent must exist.
    const auto directory = QFileInfo(QString::fromStdString(socketPath)).absolutePath().toStdString();
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
        qCritical("cannot make the socket directory %s (errno %d)", directory.c_str(), errno);
        return false;
    }
    struct stat info {};
    // lstat makes a symlink fail the directory test. The mask 022 picks the write bits of group
    // and others: 0755 leaves 0 and passes, 0775 leaves 020 and is refused.
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 022) != 0) {
        qCritical("the socket directory %s must be a directory of this service's user, writable by it alone",
                  directory.c_str());
        return false;
    }
    return true;
}

}  // namespace

// One configuration with the state of its tunnel. `run` is set from a successful launch until
// tunnelFinished takes it out, and a set `run` may belong to a tunnel that is still ending. The
// map holds entries by pointer, so an Entry keeps its address when its pointer moves.
struct TunnelService::Entry {
    uid_t uid = 0;
    std::string identifier;
    TunnelConfigurationFields fields;
    TunnelStatus status = TunnelStatus::disconnected;
    std::optional<double> connectedDate;
    // Why the last start or run failed. It outlives the run so that a client can ask for it later,
    // and a successful launch clears it.
    std::optional<wire::WireError> lastError;
    // The options of the last start from the application: in memory only, for on-demand.
    std::optional<TunnelStartOptions> lastOptions;
    // An on-demand start found no options; no new attempt until the app starts it.
    bool onDemandBlocked = false;
    // A start arrived while the previous tunnel was still ending.
    bool startWhenStopped = false;
    std::unique_ptr<TunnelRun> run;
    std::optional<wire::WireError> runError;  // the running tunnel's own "disconnectError"
    // Starts at 1 and goes on across runs; the start and stop frames carry 0.
    std::uint64_t nextTunnelRequestID = 1;
    std::map<std::uint64_t, PendingReply> pending;  // by the request ID sent to the tunnel
};

TunnelService::TunnelService(ServiceSettings settings, NetworkPathSource& path)
    : settings_(std::move(settings)), path_(path), files_(settings_.stateDirectory) {
    connect(&server_, &QLocalServer::newConnection, this, &TunnelService::accept);
    connect(&path_, &NetworkPathSource::pathChanged, this, qOverload<>(&TunnelService::evaluateOnDemand));
}

TunnelService::~TunnelService() {
    // Tunnels end with the service (each run kills and reaps its process).
    for (auto& [identifier, entry] : entries_)
        if (entry->run) entry->run->disconnect(this);
    // The connections go before the members they use (the hang-up watch), not with the children.
    for (auto* connection : findChildren<ClientConnection*>(Qt::FindDirectChildrenOnly)) {
        // Disconnected first, so that closing during deletion cannot call forget on a service that
        // is being destroyed.
        connection->disconnect(this);
        delete connection;
    }
}

// The order matters. Entries are loaded before the socket listens, so the first client finds them,
// and on-demand rules are evaluated last, so a start that returns false has launched no tunnel.
bool TunnelService::start() {
    for (auto& stored : files_.loadAll()) {
        auto entry = std::make_unique<Entry>();
        entry->uid = stored.uid;
        entry->identifier = stored.identifier;
        entry->fields = std::move(stored.fields);
        // The key is read from the heap object, which stays in place while its pointer moves into
        // the map.
        entries_.emplace(entry->identifier, std::move(entry));
    }
    if (!prepareSocketDirectory(settings_.socketPath)) return false;
    // A socket file left by an earlier process would make listen fail.
    QLocalServer::removeServer(QString::fromStdString(settings_.socketPath));
    // Every user may connect; what each may do is decided by its uid.
    server_.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server_.listen(QString::fromStdString(settings_.socketPath))) {
        qCritical("cannot listen on %s: %s", settings_.socketPath.c_str(), qPrintable(server_.errorString()));
        return false;
    }
    qInfo("listening on %s with %zu saved configurations", settings_.socketPath.c_str(), entries_.size());
    evaluateOnDemand();
    return true;
}

// Ends in the stopped signal, which normally comes from the tunnelFinished of the last tunnel.
// With no tunnel running it is queued here instead, so the caller receives it from the event loop
// and not inside this call.
void TunnelService::shutDown() {
    shuttingDown_ = true;
    server_.close();
    for (auto& [identifier, entry] : entries_) {
        // Without this, tunnelFinished would try to start the tunnel again.
        entry->startWhenStopped = false;
        if (entry->run && !entry->run->stopRequested()) {
            entry->run->requestStop();
            setStatus(*entry, TunnelStatus::disconnecting);
        }
    }
    if (!anyTunnelRuns()) QMetaObject::invokeMethod(this, &TunnelService::stopped, Qt::QueuedConnection);
}

bool TunnelService::anyTunnelRuns() const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const auto& item) { return item.second->run != nullptr; });
}

void TunnelService::accept() {
    while (auto* socket = server_.nextPendingConnection()) {
        const auto uid = peerUid(static_cast<int>(socket->socketDescriptor()));
        // A peer without credentials borrows the slot of uid 0, but it costs root nothing: the
        // loop below tests `uid` first, and the client is then refused.
        auto& load = loads_[uid.value_or(0)];
        if (!load) load = std::make_shared<UidLoad>();
        // A uid with too many silent connections loses its oldest one, so that its application
        // still gets in past a runaway process of the same user.
        while (uid && load->handshaking >= maxHandshakesPerUid && !load->handshakers.empty()) {
            qWarning("closing the oldest silent client of uid %u", static_cast<unsigned>(*uid));
            // A null entry stands for a connection that is already gone and is simply erased. For
            // a live one the loop relies on close() to shrink the count or the list; otherwise it
            // would not end.
            if (auto oldest = load->handshakers.front())
                oldest->close();
            else
                load->handshakers.erase(load->handshakers.begin());
        }
        // The count includes connections that have closed but still wait for their deferred
        // deletion.
        if (!uid || findChildren<ClientConnection*>().size() >= maxConnections) {
            qWarning("refusing a client: %s", uid ? "too many connections" : "no peer credentials");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The service is the parent, which is how the limit above, broadcastStatus and the
        // destructor find the connection.
        auto* connection = new ClientConnection(socket, *uid, load, settings_.limits, hangUps_, this);
        connect(connection, &ClientConnection::frameReceived, this, &TunnelService::handle);
        connect(connection, &ClientConnection::closed, this, &TunnelService::forget);
    }
}

// Called from the connection's own signal, so deletion waits for the event loop; deleting at once
// would destroy an object whose code is still running.
void TunnelService::forget(ClientConnection* connection) {
    // Replies the tunnels still owe it are dropped when they arrive (the QPointer is null).
    connection->deleteLater();
}

// Before the greeting, a frame other than hello closes the connection without an answer, while a
// wrong version gets an error first. Afterwards, a payload that does not parse costs just that
// request: it is answered with badRequest and the connection stays open.
void TunnelService::handle(ClientConnection* connection, const wire::Frame& frame) {
    const auto& header = frame.header;
    if (!connection->greeted()) {
        if (header.type != wire::frametypes::hello) {
            connection->close();
            return;
        }
        // Stays absent when the payload is malformed. An absent value is unequal to the protocol
        // version, so a broken hello is answered as a version mismatch.
        std::optional<std::int64_t> version;
        try {
            version = json::ObjectReader(wire::parsePayload(frame.payload)).integer("version");
        } catch (const json::JsonError&) {
        }
        if (version != wire::protocolVersion) {
            replyError(connection, header.requestID, codes::versionMismatch);
            connection->closeAfterSending();
            return;
        }
        // Only connections past the handshake count toward the uid's limit: silent ones of a
        // runaway process must not lock its user's application out.
        if (connection->load().greeted >= maxConnectionsPerUid) {
            qWarning("refusing a client of uid %u: too many connections",
                     static_cast<unsigned>(connection->uid()));
            connection->close();
            return;
        }
        // From here on broadcastStatus includes this connection.
        connection->setGreeted();
        reply(connection, header.requestID, Json{{"version", wire::protocolVersion}});
        return;
    }
    try {
        handleRequest(connection, frame);
    } catch (const json::JsonError&) {
        replyError(connection, header.requestID, codes::badRequest);
    }
}

// loadAll and save come first because they can do without an existing entry. The others share one
// lookup, and the type is checked before it, so an unknown type gets badRequest whatever
// configuration it names.
void TunnelService::handleRequest(ClientConnection* connection, const wire::Frame& frame) {
    const auto& header = frame.header;
    const auto& type = header.type;
    if (type == wire::frametypes::loadAll) return loadAll(connection, header.requestID);
    if (type == wire::frametypes::save) return save(connection, frame);

    const bool known = type == wire::frametypes::reload || type == wire::frametypes::start ||
                       type == wire::frametypes::stop || type == wire::frametypes::message ||
                       type == wire::frametypes::lastDisconnectError;
    if (!known) return replyError(connection, header.requestID, codes::badRequest);
    // Another uid's configuration reads exactly like one that does not exist.
    auto* entry = entryOf(connection->uid(), header.configID);
    if (!entry) return replyError(connection, header.requestID, codes::notFound);

    if (type == wire::frametypes::reload)
        return reply(connection, header.requestID, configurationStateToJson(stateOf(*entry)));
    if (type == wire::frametypes::start) return startTunnel(connection, *entry, frame);
    if (type == wire::frametypes::message) return relayMessage(connection, *entry, frame);
    if (type == wire::frametypes::stop) {
        // Also when the tunnel is already ending: a stop cancels the restart that an earlier start
        // had queued.
        entry->startWhenStopped = false;
        if (entry->run && !entry->run->stopRequested()) {
            entry->run->requestStop();
            setStatus(*entry, TunnelStatus::disconnecting);
        }
        // Sent without waiting for the process to end; its end arrives as a status event. Stopping
        // a tunnel that does not run succeeds too.
        return reply(connection, header.requestID, Json::object());
    }
    // The one type left is lastDisconnectError. An empty object means that there is no error to
    // report.
    Json answer = Json::object();
    if (entry->lastError) answer["error"] = wire::wireErrorToJson(*entry->lastError);
    reply(connection, header.requestID, answer);
}

void TunnelService::loadAll(ClientConnection* connection, std::uint64_t requestID) {
    Json list = Json::array();
    for (const auto& [identifier, entry] : entries_)
        if (entry->uid == connection->uid()) list.push_back(configurationStateToJson(stateOf(*entry)));
    reply(connection, requestID, Json{{"configurations", std::move(list)}});
}

// Checks come first, then the disk, then memory. A save that is refused or fails therefore leaves
// the entry unchanged, and a new entry joins the map only once its file is written.
void TunnelService::save(ClientConnection* connection, const wire::Frame& frame) {
    const auto& header = frame.header;
    const auto fields = wire::configurationFieldsFromJson(
        json::ObjectReader(wire::parsePayload(frame.payload)).object("fields"));
    Entry* entry = nullptr;
    std::unique_ptr<Entry> created;
    // An empty ID asks for a new configuration, whose identifier the service picks. An ID that the
    // uid does not own is refused, so a client cannot create one under a name of its choice.
    if (header.configID.empty()) {
        const auto owned = std::count_if(entries_.begin(), entries_.end(), [&](const auto& item) {
            return item.second->uid == connection->uid();
        });
        if (static_cast<std::size_t>(owned) >= maxConfigurationsPerUid)
            return replyError(connection, header.requestID, codes::tooManyConfigurations);
        created = std::make_unique<Entry>();
        created->uid = connection->uid();
        created->identifier = clientcore::Uuid::random().text();
        entry = created.get();
    } else {
        entry = entryOf(connection->uid(), header.configID);
        if (!entry) return replyError(connection, header.requestID, codes::notFound);
    }
    // Every configuration of the uid must still fit one loadAll reply.
    std::size_t listed = 0;
    // The entry being saved is left out here and added below with its new fields. With others of
    // 1000 and 2000 bytes and this one growing from 500 to 700, the sum is 3700, not 4200.
    for (const auto& [identifier, other] : entries_)
        if (other->uid == connection->uid() && other.get() != entry)
            listed += json::dump(configurationStateToJson(stateOf(*other))).size();
    wire::ConfigurationState saved = stateOf(*entry);
    saved.fields = fields;
    if (listed + json::dump(configurationStateToJson(saved)).size() > maxListedBytes)
        return replyError(connection, header.requestID, codes::tooLarge);
    if (const auto error = files_.save({entry->uid, entry->identifier, fields})) {
        // This is the bound on a single file, separate from the one on the whole list above;
        // clients see the same code for both.
        if (error == std::errc::file_too_large)
            return replyError(connection, header.requestID, codes::tooLarge);
        qWarning("cannot save configuration %s: %s", entry->identifier.c_str(), error.message().c_str());
        return replyError(
            connection, header.requestID, codes::storageFailed,
            clientcore::files::isOutOfSpace(error) ? wire::storagereasons::noSpace : std::string_view());
    }
    // A running tunnel is not told. It keeps the fields it was launched with, and the next launch
    // sends the new ones.
    entry->fields = fields;
    if (created) {
        // The Entry does not move with its pointer, so `entry` remains valid for the reply after
        // the emplace.
        entry = created.get();
        entries_.emplace(entry->identifier, std::move(created));
    }
    reply(connection, header.requestID, configurationStateToJson(stateOf(*entry)));
    // A save is often the first step of a start from the app: without options kept from an
    // earlier start, on-demand waits for the network to change rather than report, in the
    // middle of that start, that it has none.
    if (entry->lastOptions) evaluateOnDemand(*entry);
}

// Stores the new options before it launches, because launch reads them from the entry, and puts
// the old ones back if they turn out too large. The payload is parsed first, so a malformed start
// changes nothing.
void TunnelService::startTunnel(ClientConnection* connection, Entry& entry, const wire::Frame& frame) {
    const auto requestID = frame.header.requestID;
    auto options =
        wire::startOptionsFromJson(json::ObjectReader(wire::parsePayload(frame.payload)).object("options"));
    if (!entry.fields.isEnabled) return replyError(connection, requestID, codes::disabled);
    // What this entry kept before is not counted, since the new options replace it. If another
    // configuration of the uid keeps 300 bytes and these take 200, the total is 500.
    std::size_t kept = optionsBytes(options);
    for (const auto& [identifier, other] : entries_)
        if (other->uid == entry.uid && other.get() != &entry && other->lastOptions)
            kept += optionsBytes(*other->lastOptions);
    if (kept > maxKeptOptionsPerUid) {
        qWarning("refusing a start of %s: the start options of uid %u would take %zu bytes",
                 entry.identifier.c_str(), static_cast<unsigned>(entry.uid), kept);
        return replyError(connection, requestID, codes::tooLarge, wire::toolargereasons::startOptions);
    }
    // Replaced even when a tunnel is running: that tunnel does not receive them, but a restart or
    // a later on-demand start will use them.
    auto previousOptions = std::exchange(entry.lastOptions, std::move(options));
    const auto previousError = entry.lastError;
    // A start from the application lifts the block that a failed on-demand attempt left.
    const bool wasBlocked = std::exchange(entry.onDemandBlocked, false);
    if (entry.run) {
        // Already running: nothing to do; still ending: start again once it has ended.
        if (entry.run->stopRequested()) entry.startWhenStopped = true;
        return reply(connection, requestID, Json::object());
    }
    if (const auto error = launch(entry, false)) {
        // Options too large to hand over are not kept: such a start changes nothing.
        if (error->code == codes::tooLarge) {
            // Other failures, such as a refused shared directory, keep the new options and leave
            // their error in lastError.
            entry.lastOptions = std::move(previousOptions);
            entry.lastError = previousError;
            entry.onDemandBlocked = wasBlocked;
        }
        return replyError(connection, requestID, error->code, error->detail);
    }
    // Says that the process was started, not that the tunnel is connected; progress follows as
    // status events.
    reply(connection, requestID, Json::object());
}

// Returns nothing on success, otherwise the error, which is also left in lastError. The caller
// must make sure that entry.run is empty, because a successful launch assigns it. Checks that need
// no resources come before the directory is opened and the process started.
std::optional<wire::WireError> TunnelService::launch(Entry& entry, bool onDemand) {
    const auto fail = [&](std::string_view code, std::string_view detail = {}) {
        entry.lastError = wire::WireError{std::string(code), std::string(detail)};
        return entry.lastError;
    };
    // Here and not in the callers, so that client starts, queued restarts and on-demand starts are
    // all refused during shutdown.
    if (shuttingDown_) return fail(codes::tunnelFailed);
    if (!entry.lastOptions) return fail(codes::onDemandWithoutSecrets);
    // Before the directory is opened or a process runs: options too large for the channel fail
    // with their cause.
    std::string startFrame;
    try {
        startFrame = wire::encodeFrame({std::string(tunnelframes::start), 0, entry.identifier, true},
                                       wire::tunnelprocess::encodeStartRequest(
                                           {entry.identifier, entry.fields, *entry.lastOptions, onDemand}));
    } catch (const wire::FrameError& error) {
        qWarning("cannot start %s: its start options do not fit the tunnel's start frame (%s)",
                 entry.identifier.c_str(), error.what());
        return fail(codes::tooLarge, wire::toolargereasons::startOptions);
    }
    std::optional<int> directory;
    if (entry.fields.protocolConfiguration) {
        const auto& configuration = entry.fields.protocolConfiguration->providerConfiguration;
        if (const auto found = configuration.find("sharedDirectory"); found != configuration.end()) {
            // A value of the wrong type refuses the start rather than being ignored, which would
            // run the tunnel without the directory it was configured with.
            if (!found->is_string()) return fail(codes::sharedDirectoryRefused);
            // TunnelRun::launch takes over this descriptor and closes it whether or not it
            // succeeds. A return added between here and that call would have to close it itself.
            directory = openSharedDirectory(found->get<std::string>(), entry.uid);
            if (!directory) return fail(codes::sharedDirectoryRefused);
        }
    }
    namespace process = wire::tunnelprocess;
    // Arguments of a process can usually be read by other users, so the start options travel in
    // the start frame and not here.
    TunnelLaunch spec{settings_.tunnelExecutable,
                      {std::string(process::channelFdArgument), std::to_string(process::channelDescriptor),
                       std::string(process::configurationArgument), entry.identifier,
                       std::string(process::uidArgument), std::to_string(entry.uid)},
                      directory};
    if (directory) {
        spec.arguments.push_back(std::string(process::directoryFdArgument));
        spec.arguments.push_back(std::to_string(process::directoryDescriptor));
    }
    if (settings_.engineExecutable) {
        spec.arguments.push_back(std::string(process::engineArgument));
        spec.arguments.push_back(*settings_.engineExecutable);
    }
    auto run = TunnelRun::launch(std::move(spec), settings_.stopGrace);
    if (!run) return fail(codes::tunnelFailed);
    entry.lastError.reset();
    entry.runError.reset();
    const auto identifier = entry.identifier;
    // Captures the identifier and looks the entry up for each frame, so a frame for an entry that
    // is gone is ignored instead of reaching a dangling reference.
    connect(run.get(), &TunnelRun::frameReceived, this, [this, identifier](const wire::Frame& frame) {
        if (auto found = entries_.find(identifier); found != entries_.end())
            tunnelFrame(*found->second, frame);
    });
    connect(run.get(), &TunnelRun::finished, this, [this, identifier] { tunnelFinished(identifier); });
    // Written before the run is stored in the entry, so it goes ahead of anything relayMessage or
    // requestStop sends.
    run->sendEncoded(startFrame);
    entry.run = std::move(run);
    setStatus(entry, TunnelStatus::connecting);
    return std::nullopt;
}

// Passes a message on under an ID of the service's own, because clients choose theirs
// independently. If two clients both send request 7, the tunnel may see 1 and 2, and `pending`
// leads each answer back to its client and to 7. The answer comes from tunnelFrame, or from
// tunnelFinished if the tunnel ends first.
void TunnelService::relayMessage(ClientConnection* connection, Entry& entry, const wire::Frame& frame) {
    const auto requestID = frame.header.requestID;
    if (!entry.run || entry.run->stopRequested() || !frame.header.hasData)
        return replyError(connection, requestID, codes::notRunning);
    // With 64 replies outstanding, the 65th message is answered here. That bounds the memory that
    // a tunnel which has stopped reading or replying can tie up.
    if (entry.pending.size() >= maxPendingMessages || entry.run->unsentBytes() > maxTunnelUnsent)
        return connection->send({std::string(wire::frametypes::reply), requestID, entry.identifier, false});
    const auto tunnelRequestID = entry.nextTunnelRequestID++;
    entry.pending[tunnelRequestID] = {connection, requestID};
    entry.run->send({std::string(tunnelframes::message), tunnelRequestID, entry.identifier, true},
                    frame.payload);
}

void TunnelService::tunnelFrame(Entry& entry, const wire::Frame& frame) {
    const auto& type = frame.header.type;
    try {
        if (type == tunnelframes::status) {
            const auto status = wire::tunnelprocess::decodeStatus(frame.payload);
            // After "stop" only the way down counts.
            if (entry.run && entry.run->stopRequested() && status != TunnelStatus::disconnecting) return;
            // If the tunnel reports disconnected before it exits, tunnelFinished sets the same
            // status again, which causes no second event.
            setStatus(entry, status);
        } else if (type == tunnelframes::reply) {
            const auto found = entry.pending.find(frame.header.requestID);
            if (found == entry.pending.end()) return;  // not asked, or answered already
            // Copied because the erase invalidates `found`.
            const auto pending = found->second;
            entry.pending.erase(found);
            if (pending.connection)
                pending.connection->send({std::string(wire::frametypes::reply), pending.requestID,
                                          entry.identifier, frame.header.hasData},
                                         frame.payload);
        } else if (type == tunnelframes::disconnectError) {
            auto error = wire::wireErrorFromJson(wire::parsePayload(frame.payload));
            // Whatever code the tunnel sends, clients see tunnelFailed, so it cannot pass off its
            // error as one of the service's own answers.
            if (error.code != codes::tunnelFailed) error.code = std::string(codes::tunnelFailed);
            error.detail.resize(
                clientcore::unicode::utf8Prefix(error.detail, wire::tunnelprocess::maxDetailLength).size());
            // Held back until the process ends, when tunnelFinished turns it into lastError. A
            // later report replaces an earlier one.
            entry.runError = std::move(error);
        }
    } catch (const json::JsonError& error) {
        // The bad frame is dropped and the tunnel goes on running.
        qWarning("tunnel of %s sent a malformed %s frame", entry.identifier.c_str(), type.c_str());
    }
}

// Settles a run that has ended, in an order that later steps rely on: the run leaves the entry,
// the error is decided, owed replies are sent, the status changes, and only then may a queued
// start launch the next tunnel into the empty place.
void TunnelService::tunnelFinished(const std::string& identifier) {
    const auto found = entries_.find(identifier);
    if (found == entries_.end()) return;
    auto& entry = *found->second;
    std::unique_ptr<TunnelRun> run = std::move(entry.run);
    // The old run lives on until its deferred deletion; its signals must not be taken for those of
    // the next run.
    run->disconnect(this);
    // The tunnel's own error wins, even after a requested stop. Without one, a requested stop that
    // ends with status 0 clears the error. The rest counts as tunnelExited, including an exit with
    // status 0 that nobody asked for.
    if (entry.runError)
        entry.lastError = entry.runError;
    else if (run->stopRequested() && run->exitedCleanly())
        entry.lastError.reset();
    else
        entry.lastError = wire::WireError{std::string(codes::tunnelExited), {}};
    entry.runError.reset();
    // Every reply still owed resolves with no data.
    auto pending = std::move(entry.pending);
    // A moved-from map has unspecified contents, so it is emptied explicitly before the next run
    // uses it.
    entry.pending.clear();
    for (const auto& [tunnelRequestID, owed] : pending)
        if (owed.connection)
            owed.connection->send({std::string(wire::frametypes::reply), owed.requestID, identifier, false});
    // lastError is final by now, so a client that asks for it on receiving this event gets the
    // error of this run.
    setStatus(entry, TunnelStatus::disconnected);
    // This runs inside the run's own signal: it goes once the signal has returned.
    run.release()->deleteLater();
    if (entry.startWhenStopped) {
        // Cleared before the launch, so a failure is not retried. The client that asked was
        // answered long before; the error stays in lastError.
        entry.startWhenStopped = false;
        launch(entry, false);
    }
    if (shuttingDown_ && !anyTunnelRuns()) Q_EMIT stopped();
}

// The date marks the start of a connection and survives reasserting: connected at 100, reasserting
// at 130 and connected again at 140 still gives 100. Other statuses clear it. It is settled before
// the broadcast, which carries it.
void TunnelService::setStatus(Entry& entry, TunnelStatus status) {
    const auto previous = entry.status;
    entry.status = status;
    if (status == TunnelStatus::connected && previous != TunnelStatus::connected &&
        previous != TunnelStatus::reasserting)
        entry.connectedDate = nowSinceReferenceDate();
    else if (status != TunnelStatus::connected && status != TunnelStatus::reasserting)
        entry.connectedDate.reset();
    if (status != previous) broadcastStatus(entry);
}

// Goes to the greeted connections of the owner's uid. Request ID 0 marks an event that answers no
// request.
void TunnelService::broadcastStatus(const Entry& entry) {
    const auto payload = wire::encodeStatusEvent({entry.status, entry.connectedDate});
    for (auto* connection : findChildren<ClientConnection*>(Qt::FindDirectChildrenOnly))
        if (connection->greeted() && connection->uid() == entry.uid)
            connection->send({std::string(wire::frametypes::status), 0, entry.identifier, true}, payload);
}

void TunnelService::evaluateOnDemand() {
    for (auto& [identifier, entry] : entries_) evaluateOnDemand(*entry);
}

// Brings one tunnel into line with its rules for the current path. When no rule matches, a running
// tunnel keeps running and a stopped one stays stopped.
void TunnelService::evaluateOnDemand(Entry& entry) {
    if (!entry.fields.isEnabled || !entry.fields.isOnDemandEnabled) return;
    const auto action =
        evaluateOnDemandRules(entry.fields.onDemandRules, path_.current(), path_.currentSSID());
    // Applies to a tunnel started by the application too, since the entry does not record who
    // started it.
    if (action == OnDemandRule::Action::disconnect && entry.run && !entry.run->stopRequested()) {
        entry.run->requestStop();
        setStatus(entry, TunnelStatus::disconnecting);
        return;
    }
    if (action != OnDemandRule::Action::connect || entry.run || entry.onDemandBlocked) return;
    // Options live in memory only, so after the service itself starts, a connect rule fails here
    // with onDemandWithoutSecrets until the application has started the tunnel once.
    if (launch(entry, true)) {
        // Ends at once, and stays ended until the application starts it with its options:
        // a start that cannot work is never tried again on its own.
        entry.onDemandBlocked = true;
        qInfo("on-demand start of %s refused: %s", entry.identifier.c_str(), entry.lastError->code.c_str());
        // The status has not changed, so setStatus would send nothing. This event is what prompts
        // clients to look at the entry again.
        broadcastStatus(entry);
    }
}

// Gives null both for an unknown identifier and for another uid's entry, so callers cannot tell
// the two apart in their answers.
TunnelService::Entry* TunnelService::entryOf(uid_t uid, const std::string& identifier) {
    const auto found = entries_.find(identifier);
    if (found == entries_.end() || found->second->uid != uid) return nullptr;
    return found->second.get();
}

wire::ConfigurationState TunnelService::stateOf(const Entry& entry) const {
    return {entry.identifier, entry.fields, entry.status, entry.connectedDate};
}

// The configuration ID stays empty; the request ID alone ties the answer to its request.
void TunnelService::reply(ClientConnection* connection, std::uint64_t requestID, const Json& payload) {
    connection->send({std::string(wire::frametypes::reply), requestID, "", true}, json::dump(payload));
}

void TunnelService::replyError(ClientConnection* connection, std::uint64_t requestID, std::string_view code,
                               std::string_view detail) {
    connection->send({std::string(wire::frametypes::error), requestID, "", true},
                     json::dump(wire::wireErrorToJson({std::string(code), std::string(detail)})));
}

}  // namespace tavorin::daemon
