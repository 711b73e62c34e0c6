// The whole chain as the application meets it: its tunnel-system client, the service in this
// process, the real tavorin-tunnel it starts, and the fake engine in place of sing-box.
#include <gmock/gmock.h>

#include "EngineServiceFixture.h"
#include "Records/TunnelStatsReport.h"

namespace tavorin::daemon::test {
namespace {

using ::testing::HasSubstr;
using ServiceEndToEnd = EngineServiceFixture;

TEST_F(ServiceEndToEnd, ConnectsAnswersAndDisconnectsThroughTheService) {
    useEngine({});
    startService();
    auto client = makeClient();
    auto configuration = saveConfiguration(*client);
    // start() ends before the tunnel is up, so the test waits on the status; stats asked for
    // earlier could find no engine running.
    finish(configuration->connection().start(profileWithOneNode()));
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));

    // The question travels through the connection to the running tunnel; an empty optional means
    // no answer came back, while a bad answer fails at decode() and is printed raw.
    const std::optional<QByteArray> stats = ask(configuration->connection(), "stats-v1");
    ASSERT_TRUE(stats);
    const auto report = TunnelStatsReport::decode(stats->toStdString());
    ASSERT_TRUE(report) << stats->toStdString();
    EXPECT_TRUE(report->available);
    EXPECT_EQ(report->uplinkTotal, 0);
    // The engine's own record of its configuration shows that the profile came through the whole
    // chain and led to a tun inbound.
    EXPECT_EQ(engineScript.recordedJson(QStringLiteral("run.json")).at("inbounds")[0].at("type"), "tun");

    configuration->connection().stop();
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
    // A stop that the user asked for must leave no error behind, unlike an engine that ends by
    // itself.
    EXPECT_FALSE(finish(configuration->connection().fetchLastDisconnectError()));
    // The fake engine logs the signal, which shows that the stop reached the engine process itself
    // and not just the reported status.
    EXPECT_THAT(engineScript.recorded(QStringLiteral("requests.log")).toStdString(), HasSubstr("SIGTERM"));
}

TEST_F(ServiceEndToEnd, AnEngineThatEndsLeavesTheTunnelDisconnectedWithItsReason) {
    useEngine({{"exitCode", 3}});
    startService();
    auto client = makeClient();
    auto configuration = saveConfiguration(*client);
    finish(configuration->connection().start(profileWithOneNode()));
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::connected));
    // The engine is ended only once the tunnel is connected, so this is the loss of a running
    // tunnel and not a failed start. The scripted exit code 3 must come back in the message below.
    engineScript.endEngine();
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
    const std::optional<TunnelSystemError> error =
        finish(configuration->connection().fetchLastDisconnectError());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TunnelSystemError::Case::tunnelFailed);
    EXPECT_THAT(error->message(), HasSubstr("隧道引擎意外结束（退出码 3）"));
}

TEST_F(ServiceEndToEnd, AMissingEngineIsAStartErrorNamingIt) {
    useEngine({});
    // Set after useEngine() and before startService(), so that the service starts with the missing
    // path.
    settings.engineExecutable = root + "/no-engine-here/sing-box";
    startService();
    auto client = makeClient();
    auto configuration = saveConfiguration(*client);
    // The result of start() is not checked here: the failure is read from the disconnected status
    // and the stored error, which must give the full path.
    finish(configuration->connection().start(profileWithOneNode()));
    ASSERT_TRUE(reaches(configuration->connection(), TunnelStatus::disconnected));
    const std::optional<TunnelSystemError> error =
        finish(configuration->connection().fetchLastDisconnectError());
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message(), HasSubstr("找不到隧道引擎 sing-box：" + root + "/no-engine-here/sing-box"));
}

}  // namespace
}  // namespace tavorin::daemon::test
