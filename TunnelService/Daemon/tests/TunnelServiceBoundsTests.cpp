// What one client may make the service hold: replies it does not read, frames it does not
// finish, connections that never say hello, configurations too large to list.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>

#include "RawClient.h"
#include "ServiceFixture.h"

namespace tavorin::daemon::test {
namespace {

using Case = TunnelSystemError::Case;
namespace types = wire::frametypes;

bool writable(int fd) {
    pollfd waiting{fd, POLLOUT, 0};
    return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLOUT) != 0;
}

// Whether the service has closed `raw`, serving events meanwhile.
bool closedByService(RawClient& raw, std::chrono::milliseconds limit = 5s) {
    return waitUntil(
        [&] {
            char byte;
            return ::recv(raw.fd(), &byte, 1, MSG_DONTWAIT) == 0;
        },
        limit);
}

class TunnelServiceBoundsTests : public ServiceFixture {
   protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        settings.limits.helloTimeout = 300ms;
        settings.limits.frameTimeout = 300ms;
        startService();
        client = makeClient();
    }

    std::unique_ptr<RawClient> greeted() {
        auto raw = std::make_unique<RawClient>(settings.socketPath);
        raw->sendHello();
        std::optional<wire::Frame> reply;
        waitUntil([&] { return (reply = raw->next(0)).has_value(); });
        EXPECT_TRUE(reply && reply->header.type == types::reply);
        return raw;
    }

    std::unique_ptr<TunnelServiceClient> client;
};

TEST_F(TunnelServiceBoundsTests, AClientThatDoesNotReadIsHeldBackNotDroppedAndOthersAreServed) {
    saveConfiguration(*client);
    auto greedy = greeted();
    ::fcntl(greedy->fd(), F_SETFL, O_NONBLOCK);
    const std::string request = wire::encodeFrame({std::string(types::loadAll), 7, "", false});
    // It writes requests and reads nothing, until the service stops taking them.
    std::size_t sent = 0;
    std::string out;
    while (sent < 64 * 1024 * 1024) {
        if (out.empty()) out = request;
        const auto count = ::send(greedy->fd(), out.data(), out.size(), MSG_NOSIGNAL);
        if (count > 0) {
            out.erase(0, static_cast<std::size_t>(count));
            sent += out.empty() ? 1 : 0;
            continue;
        }
        ASSERT_TRUE(count < 0 && errno == EAGAIN) << "dropped after " << sent << " requests";
        if (!waitUntil([&] { return writable(greedy->fd()); }, 500ms)) break;
    }
    EXPECT_LT(sent * request.size(), 8u * 1024 * 1024) << "the service kept reading";
    // Another client is served meanwhile.
    EXPECT_EQ(finish(makeClient()->loadAll()).size(), 1u);
    // Once it reads, every request it sent is answered.
    std::size_t answered = 0;
    while (answered < sent && waitUntil([&] { return greedy->next(0).has_value(); }, 5s)) ++answered;
    EXPECT_EQ(answered, sent);
}

TEST_F(TunnelServiceBoundsTests, SilentAndUnfinishedConnectionsAreClosedAfterTheirDeadline) {
    RawClient silent(settings.socketPath);
    auto unfinished = greeted();
    // The length of a frame of 1000 bytes, and ten of them.
    unfinished->writeBytes(std::string("\0\0\x03\xe8", 4) + std::string(10, 'x'));
    EXPECT_TRUE(closedByService(silent));
    EXPECT_TRUE(closedByService(*unfinished));
    auto quiet = greeted();  // a greeted client that says nothing more stays
    EXPECT_FALSE(closedByService(*quiet, 600ms));
}

TEST_F(TunnelServiceBoundsTests, ConnectionsThatNeverSayHelloDoNotLockTheUsersApplicationOut) {
    settings.limits.helloTimeout = 60s;
    service.reset();
    startService();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 300; ++i) {
        silent.push_back(std::make_unique<RawClient>(settings.socketPath));
        QCoreApplication::processEvents();  // accepted as they come
    }
    EXPECT_EQ(finish(client->loadAll()).size(), 0u);
    EXPECT_TRUE(closedByService(*silent.front()));  // the oldest silent ones made room
}

TEST_F(TunnelServiceBoundsTests, AConnectThatFindsTheBacklogFullIsTriedAgainWithoutBlocking) {
    // The service accepts only from the event loop: filled now, its backlog refuses at once.
    std::vector<int> filling;
    for (int i = 0; i < 4096; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, settings.socketPath.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            ::close(fd);
            break;
        }
        filling.push_back(fd);
    }
    EXPECT_EQ(finish(client->loadAll()).size(), 0u);
    for (const int fd : filling) ::close(fd);
}

TEST_F(TunnelServiceBoundsTests, ConfigurationsPastTheBoundAreRefusedAndEveryAcknowledgedOneComesBack) {
    auto small = saveConfiguration(*client);
    const auto files = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(settings.stateDirectory))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    ASSERT_EQ(files(), 1u);
    const auto refusedWithItsReason = [&](std::shared_ptr<TunnelConfiguration> configuration) {
        try {
            finish(client->save(configuration));
            return false;
        } catch (const TunnelSystemError& error) {
            EXPECT_EQ(error.errorCase(), Case::invalidConfiguration);
            EXPECT_NE(std::string(error.message()).find("256 KiB"), std::string::npos) << error.message();
            return true;
        }
    };
    auto large = client->makeConfiguration();
    large->localizedDescription = std::string(300 * 1024, 'x');
    EXPECT_TRUE(refusedWithItsReason(large));
    EXPECT_EQ(files(), 1u);  // nothing written

    // Each under the file bound, together past one reply: the list stays answerable.
    std::size_t acknowledged = 1;
    for (int i = 0; i < 8; ++i) {
        auto next = client->makeConfiguration();
        next->localizedDescription = std::string(200 * 1024, 'a' + i);
        if (refusedWithItsReason(next)) break;
        ++acknowledged;
    }
    EXPECT_LT(acknowledged, 9u);
    EXPECT_EQ(finish(client->loadAll()).size(), acknowledged);

    service.reset();
    startService();
    EXPECT_EQ(finish(makeClient()->loadAll()).size(), acknowledged);
}

}  // namespace
}  // namespace tavorin::daemon::test
