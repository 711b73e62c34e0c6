/*
 * Checks that one uid's configurations and tunnel stay out of another's reach, that a client
 * refuses a socket served by the wrong uid, and that a broken connection costs only itself. The
 * service runs on this process's event loop, so the parent must keep that loop turning while a
 * child or raw connection waits for an answer. Waits on the service therefore poll with a zero
 * timeout inside `waitUntil`, and blocking calls are left to forked children. Children report
 * through their exit status, since their expectations would not reach this process.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>

#include "RawClient.h"
#include "ServiceFixture.h"
#include "support/LogLines.h"

namespace tavorin::daemon::test {
namespace {

namespace codes = wire::errorcodes;
namespace types = wire::frametypes;
// Serves as the gid too; the kernel takes the bare number, so no account has to exist for it.
constexpr uid_t otherUid = 65534;

// Runs `child` in a forked process that has dropped to `otherUid`, while this process keeps
// serving events; the child's exit status 0 means it saw what it expected.
int runAsOtherUser(const std::function<int()>& child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once the uid is dropped, the process may no longer change its gid.
        if (::setgid(otherUid) != 0 || ::setuid(otherUid) != 0) ::_exit(90);
        ::_exit(child());
    }
    int status = -1;
    // WNOHANG lets events run between checks; a blocking wait would deadlock with a child waiting
    // for the service. After 20 s without an exit, `status` is still -1, which WIFEXITED rejects,
    // so the result is 99, as for a child killed by a signal.
    waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20s);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// "none" stands for no frame as well as for a frame that is no error, so neither can match an
// expected code.
std::string errorCode(const std::optional<wire::Frame>& frame) {
    if (!frame || frame->header.type != types::error) return "none";
    return wire::wireErrorFromJson(wire::parsePayload(frame->payload)).code;
}

// The next frame from the service running in this process.
std::optional<wire::Frame> nextFrame(RawClient& raw) {
    std::optional<wire::Frame> frame;
    waitUntil([&] {
        // Part of a frame is kept in the client's decoder, so the next round continues where this
        // one stopped.
        frame = raw.next(0);
        return frame.has_value();
    });
    return frame;
}

class TunnelServiceSecurityTests : public ServiceFixture {
   protected:
    void SetUp() override {
        // Skipping before the base SetUp means that no scratch tree or service is made.
        if (::getuid() != 0) GTEST_SKIP() << "needs root to run a child under another uid";
        ServiceFixture::SetUp();
        startService();
        client = makeClient();
    }
    std::unique_ptr<TunnelServiceClient> client;
};

TEST_F(TunnelServiceSecurityTests, AnotherUidSeesAndTouchesNoneOfTheFirstUidsConfigurations) {
    auto configuration = saveConfiguration(*client);
    finish(configuration->connection().start({{"secrets", "first user's"}}));
    // A running tunnel gives the stop and message attempts below something real to hit.
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));
    const auto identifier = configuration->identifier();
    const auto socketPath = settings.socketPath;

    // Exit 1 is a failed handshake, 2 a list that is not empty, 3 a wrong answer to an attempt; 90
    // and 99 come from `runAsOtherUser`.
    const int result = runAsOtherUser([&] {
        RawClient other(socketPath);
        if (!other.connected() || !other.hello()) return 1;
        other.send(std::string(types::loadAll), 2);
        const auto list = other.next();
        if (!list || wire::parsePayload(list->payload).at("configurations").size() != 0) return 2;
        // Each attempt names the real identifier, so notFound shows that the service hides a
        // configuration that does exist.
        const std::vector<std::pair<std::string, std::optional<std::string>>> attempts{
            {std::string(types::reload), std::nullopt},
            {std::string(types::save), R"({"fields":{"localizedDescription":"x","isEnabled":true,)"
                                       R"("onDemandRules":[],"isOnDemandEnabled":false}})"},
            {std::string(types::start), R"({"options":{}})"},
            {std::string(types::stop), std::nullopt},
            {std::string(types::message), "stats-v1"},
            {std::string(types::lastDisconnectError), std::nullopt},
        };
        std::uint64_t requestID = 10;
        for (const auto& [type, payload] : attempts) {
            // The IDs run from 11 to 16, apart from the 1 and 2 used above, so an earlier answer
            // cannot pass for this one.
            other.send(type, ++requestID, identifier, payload);
            auto reply = other.next();
            // Status events of the first uid would show up here before the reply.
            if (!reply || reply->header.requestID != requestID || errorCode(reply) != codes::notFound)
                return 3;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
    // Nothing of the first user's changed.
    EXPECT_EQ(configuration->connection().status(), TunnelStatus::connected);
    // Asks the service again, since the local object would keep its old name even if the other
    // uid's save had gone through.
    finish(client->reload(configuration));
    EXPECT_EQ(configuration->localizedDescription, "Pellux VPN");
}

TEST_F(TunnelServiceSecurityTests, TheClientRefusesAServiceSocketOfAnotherUser) {
    const auto impostorPath = root + "/run/impostor.sock";
    // The child writes one byte once it listens, so the client cannot connect too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ::chmod((root + "/run").c_str(), 0777);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(otherUid) != 0 || ::setuid(otherUid) != 0) ::_exit(90);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, impostorPath.c_str(), sizeof(address.sun_path) - 1);
        // Creating the socket file as `otherUid` needs the write permission just given on run/.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 4) != 0)
            ::_exit(91);
        ::chmod(impostorPath.c_str(), 0777);
        (void)!::write(ready[1], "r", 1);
        const int accepted = ::accept(listener, nullptr, nullptr);
        char byte;
        // Exit 0 only if the client sent nothing before going away.
        ::_exit(::read(accepted, &byte, 1) == 0 ? 0 : 1);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // Expects uid 0, while the listener runs as 65534.
    TunnelServiceClient refusing({impostorPath, 0});
    try {
        finish(refusing.loadAll());
        ADD_FAILURE() << "spoke to a service of uid " << otherUid;
    } catch (const TunnelSystemError& error) {
        EXPECT_EQ(error.errorCase(), TunnelSystemError::Case::serviceUnavailable);
    }
    // `refusing` still exists here, so the child's read can end only because the refusal itself
    // closed the connection.
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(TunnelServiceSecurityTests, AFrameOverTheBoundOrAVanishingClientDropsOnlyThatConnection) {
    auto configuration = saveConfiguration(*client);
    // Two big-endian 32-bit numbers, the frame's length and the header's, then the header: a
    // length of 1000 becomes 00 00 03 e8. The payload never follows, so the service must refuse on
    // the announced length.
    const auto beginning = [](std::uint32_t length, std::string_view header) {
        std::string bytes;
        for (const auto value : {length, static_cast<std::uint32_t>(header.size())})
            for (const int shift : {24, 16, 8, 0})
                bytes.push_back(static_cast<char>((value >> shift) & 0xff));
        return bytes + std::string(header);
    };
    const std::string start = R"({"type":"start","hasData":true,"requestID":2})";
    struct Oversized {
        const char* name;
        bool greet;
        std::string bytes;  // all the client sends of its frame
    };
    // The first case needs its header, as only the type tells which bound applies. The second
    // exceeds even the start bound, so four bytes suffice. The third would be allowed after a
    // handshake.
    const std::vector<Oversized> cases{
        {"a frame past 1 MiB", true,
         beginning(wire::maxFrameLength + 1, R"({"type":"loadAll","hasData":true})")},
        {"a start past its own bound", true, beginning(wire::maxStartFrameLength + 1, "").substr(0, 4)},
        {"a long start before the handshake", false, beginning(wire::maxFrameLength + 1, start)},
    };
    for (const auto& item : cases) {
        // A new log for each case, so that the count of one below belongs to this connection.
        const tavorin::test::LogLines log;
        RawClient oversized(settings.socketPath);
        if (item.greet) {
            oversized.sendHello();
            ASSERT_TRUE(nextFrame(oversized).has_value());
        }
        ASSERT_TRUE(oversized.writeBytes(item.bytes));
        bool closed = false;
        waitUntil([&] {
            closed = oversized.closedByPeer(0);
            return closed;
        });
        EXPECT_TRUE(closed) << item.name;
        EXPECT_EQ(log.count("frame too long"), 1u) << item.name;  // not the hello's deadline
    }
    {
        RawClient vanishing(settings.socketPath);
        vanishing.sendHello();
        ASSERT_TRUE(nextFrame(vanishing).has_value());
        // No events run between these writes and the close, so the service finds a whole request,
        // half of another and the end of the stream together.
        vanishing.send(std::string(types::loadAll), 2);
        const auto half = wire::encodeFrame({std::string(types::loadAll), 3, "", false});
        vanishing.writeBytes(half.substr(0, half.size() / 2));
    }  // gone mid-request
    {
        RawClient unversioned(settings.socketPath);
        // Written by hand because `sendHello` sends only the real protocol version.
        unversioned.send(std::string(types::hello), 1, {}, R"({"version":99})");
        EXPECT_EQ(errorCode(nextFrame(unversioned)), codes::versionMismatch);
    }
    // The others are still served.
    finish(configuration->connection().start({}));
    EXPECT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));
    // The start above used the connection opened before all the drops; this one shows that new
    // connections are accepted too.
    EXPECT_EQ(finish(makeClient()->loadAll()).size(), 1u);
}

}  // namespace
}  // namespace tavorin::daemon::test
