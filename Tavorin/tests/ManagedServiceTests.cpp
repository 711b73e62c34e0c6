/*
 * Checks how text becomes a service origin, and how an override or the build's setting decides
 * whether the service is on. parseOrigin gives an Origin or nullopt, and isEnabled, endpoint and
 * tlsConfiguration are then read with originOverride set or empty. That override is global state,
 * so each test has to start without one.
 */
#include <gtest/gtest.h>

#include <string>

#include "BuildInfo.h"
#include "State/ManagedService.h"

namespace tavorin {
namespace {

namespace service = ManagedService;

class ManagedServiceTest : public ::testing::Test {
   protected:
    // Runs even when an assertion stops a test early, so an override cannot leak into the next
    // one.
    void TearDown() override { service::originOverride.reset(); }
};

TEST_F(ManagedServiceTest, AcceptedOriginsAreNormalised) {
    // Port 443 is dropped from the text but kept as a number; 8443 stays in both. An IPv6 host
    // keeps its brackets.
    const std::pair<const char*, service::Origin> cases[] = {
        {"https://svc.example", {"https://svc.example", "svc.example", 443}},
        {"HTTPS://Svc.Example/", {"https://svc.example", "svc.example", 443}},
        {"https://svc.example:443", {"https://svc.example", "svc.example", 443}},
        {"https://127.0.0.1:8443", {"https://127.0.0.1:8443", "127.0.0.1", 8443}},
        {"https://[::1]:9000", {"https://[::1]:9000", "[::1]", 9000}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(service::parseOrigin(text), expected) << text;
    }
}

TEST_F(ManagedServiceTest, RefusedOrigins) {
    // Ports 0 and 65536 lie just outside the accepted range.
    for (const char* text :
         {"", "http://svc.example", "https://", "https://svc.example/api", "https://svc.example?x",
          "https://svc.example#x", "https://user@svc.example", "https://svc.example:0",
          "https://svc.example:65536", "svc.example", "https://svc example"}) {
        EXPECT_EQ(service::parseOrigin(text), std::nullopt) << text;
    }
}

TEST_F(ManagedServiceTest, OverrideReplacesTheBuildsOriginAndTrust) {
    service::originOverride =
        service::Override{"https://127.0.0.1:4443", QSslConfiguration::defaultConfiguration()};
    EXPECT_TRUE(service::isEnabled());
    EXPECT_EQ(service::endpoint(service::connectionTemplatesPath),
              QUrl("https://127.0.0.1:4443/client/connection-templates"));
    EXPECT_EQ(service::endpoint(service::authLoginPath), QUrl("https://127.0.0.1:4443/client/auth/login"));
    EXPECT_TRUE(service::tlsConfiguration().has_value());

    // An override whose text parseOrigin refuses turns the service off, and endpoint then has no
    // URL to give.
    service::originOverride = service::Override{"", std::nullopt};
    EXPECT_FALSE(service::isEnabled());
    EXPECT_EQ(service::endpoint(service::configPath), std::nullopt);

    service::originOverride = service::Override{"http://plain.example", std::nullopt};
    EXPECT_FALSE(service::isEnabled());
}

TEST_F(ManagedServiceTest, WithoutOverrideTheBuildSettingDecides) {
    // The expected value is worked out from the build's own setting, so the test holds for builds
    // with and without an origin.
    const std::string built = buildinfo::managedServiceOrigin;
    EXPECT_EQ(service::isEnabled(), !built.empty() && service::parseOrigin(built).has_value());
    EXPECT_EQ(service::tlsConfiguration(), std::nullopt);
}

}  // namespace
}  // namespace tavorin
