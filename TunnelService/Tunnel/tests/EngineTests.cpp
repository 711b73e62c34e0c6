#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include "Engine.h"
#include "FakeEngineScript.h"
#include "SignalWait.h"
#include "TunnelError.h"
#include "WaitFor.h"

namespace tavorin::tunnel {
namespace {

using namespace std::chrono_literals;
using test::FakeEngineScript;
using ::testing::HasSubstr;

// Shared ownership lets the same redaction be handed to the Engine; with an empty list nothing is
// blanked.
std::shared_ptr<SecretRedaction> redactionOf(std::initializer_list<std::string> secrets) {
    auto redaction = std::make_shared<SecretRedaction>();
    for (const std::string& secret : secrets) redaction->add(secret);
    return redaction;
}

// Turns a thrown TunnelError into its message for matching. Other exceptions pass through and fail
// the test, and the fixed text for "no error" makes a missing failure show up as a readable
// mismatch.
std::string failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const TunnelError& error) {
        return error.message();
    }
    return "(no error)";
}

// Changes PATH for the whole process and puts it back in the destructor, so a failed assertion
// that leaves the test early does not affect later tests.
class PathOverride {
   public:
    explicit PathOverride(const QString& path) : saved_(qgetenv("PATH")) {
        qputenv("PATH", path.toLocal8Bit());
    }
    ~PathOverride() { qputenv("PATH", saved_); }

   private:
    QByteArray saved_;
};

TEST(Engine, IsTheConfiguredExecutableElseSingBoxOnPath) {
    QTemporaryDir bin;
    // The search goes by file name, so the fake is linked under the name "sing-box" in a directory
    // that becomes the entire PATH.
    ASSERT_TRUE(QFile::link(QStringLiteral(PELLUX_FAKE_ENGINE), bin.filePath(QStringLiteral("sing-box"))));
    {
        const PathOverride path(bin.path());
        EXPECT_EQ(Engine::locate({}), bin.filePath(QStringLiteral("sing-box")));
        // An explicit path wins even while PATH offers an engine too.
        EXPECT_EQ(Engine::locate(QStringLiteral(PELLUX_FAKE_ENGINE)), QStringLiteral(PELLUX_FAKE_ENGINE));
    }
    const PathOverride empty(QStringLiteral("/nonexistent"));
    EXPECT_THAT(failureOf([] { Engine::locate({}); }), HasSubstr("PATH 中没有这个程序"));
    EXPECT_THAT(failureOf([] { Engine::locate(QStringLiteral("/opt/none/sing-box")); }),
                HasSubstr("/opt/none/sing-box"));
    // Not executable: a plain file at the configured path.
    EXPECT_THAT(failureOf([&] { Engine::locate(bin.path()); }), HasSubstr("不是可执行文件"));
}

// One Engine object is asked again after each change of script, so the answer has to come from a
// new run each time, not from a remembered version.
TEST(Engine, RefusesEnginesOlderThan114AndUnreadableVersions) {
    FakeEngineScript script;
    Engine engine(script.engine(), redactionOf({}));
    EXPECT_EQ(tavorin::test::waitFor(engine.checkVersion()), (EngineVersion{1, 14, 0}));

    script.write({{"version", "sing-box version 1.13.9\n"}});
    EXPECT_THAT(failureOf([&] { tavorin::test::waitFor(engine.checkVersion()); }),
                HasSubstr("1.13.9，需要 1.14"));
    script.write({{"version", "nonsense\n"}});
    EXPECT_THAT(failureOf([&] { tavorin::test::waitFor(engine.checkVersion()); }), HasSubstr("无法识别"));
    // A failing command is reported as such, apart from output that cannot be understood.
    script.write({{"versionExit", 3}});
    EXPECT_THAT(failureOf([&] { tavorin::test::waitFor(engine.checkVersion()); }), HasSubstr("version 命令"));
}

TEST(Engine, ChecksThroughAPipeAndReportsTheRefusalWithoutSecrets) {
    FakeEngineScript script;
    Engine engine(script.engine(), redactionOf({"hunter2"}));
    // Larger than a pipe's buffer, so the writing has to follow the reading.
    const std::string configuration =
        R"({"log":{"level":"warn"},"pad":")" + std::string(300000, 'x') + R"("})";
    tavorin::test::waitFor(engine.check(configuration));
    // Compared byte for byte, so a configuration cut off at the pipe's capacity would be noticed.
    EXPECT_EQ(script.recorded(QStringLiteral("check-0.json")).toStdString(), configuration);

    script.write({{"checkRefusal", "FATAL[0000] outbounds[1]: password hunter2 rejected"}});
    // The capture starts before the call and is collected before the expectations, so the log
    // holds just what this check wrote.
    testing::internal::CaptureStderr();
    const std::string failure = failureOf([&] { tavorin::test::waitFor(engine.check(R"({"a":1})")); });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(failure,
                HasSubstr("隧道引擎拒绝了配置：FATAL[0000] outbounds[1]: password [secret] rejected"));
    EXPECT_THAT(log, HasSubstr("sing-box check: FATAL[0000] outbounds[1]: password [secret] rejected"));
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

TEST(Engine, AnEngineThatEndsByItselfIsReportedAndStopEndsItQuietly) {
    FakeEngineScript script(
        {{"exitAfterMs", 50}, {"exitCode", 7}, {"runOutput", QJsonArray{"started with secret s3cr3t"}}});
    Engine engine(script.engine(), redactionOf({"s3cr3t"}));
    testing::internal::CaptureStderr();
    engine.run(R"({"experimental":{"clash_api":{"external_controller":"127.0.0.1:0","secret":"x"}}})");
    // Waits in the event loop for up to 10 seconds; the result is empty if the signal never comes.
    const auto reason = test::nextEmission<QString>(&engine, &Engine::exited, 10s);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reason);
    EXPECT_THAT(reason->toStdString(), HasSubstr("退出码 7"));
    EXPECT_THAT(reason->toStdString(), HasSubstr("scripted end"));
    EXPECT_THAT(log, HasSubstr("sing-box: started with secret [secret]"));
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos);

    // Drops the scripted exit, so this engine runs until it is told to stop.
    script.write({});
    Engine running(script.engine(), redactionOf({}));
    bool ended = false;
    QObject::connect(&running, &Engine::exited, [&ended] { ended = true; });
    running.run(R"({"experimental":{"clash_api":{"external_controller":"127.0.0.1:0","secret":"x"}}})");
    // No signal is expected here. The 300 ms give the process time to start, and an early exit
    // would set the flag that is checked after stop().
    test::nextEmission<QString>(&running, &Engine::exited, 300ms);
    tavorin::test::waitFor(running.stop());
    EXPECT_FALSE(ended);
    EXPECT_THAT(script.recorded(QStringLiteral("requests.log")).toStdString(), HasSubstr("SIGTERM"));
}

}  // namespace
}  // namespace tavorin::tunnel
