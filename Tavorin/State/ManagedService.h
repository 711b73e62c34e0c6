#pragma once
// The managed service's base address and endpoints. The origin is a build setting
// (tavorin::buildinfo::managedServiceOrigin, empty when the build has no managed service);
// tests replace it, and the TLS trust with it, at run time.
#include <QSslConfiguration>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavorin::ManagedService {

// An accepted origin: "https://" + host (+ ":" + port when not 443), nothing after it.
struct Origin {
    std::string text;  // "https://host" or "https://host:port", host lower-cased
    std::string host;  // lower-cased; an IPv6 literal keeps its brackets
    int port = 443;    // effective port
    friend bool operator==(const Origin&, const Origin&) = default;
};

// Replaces the build's origin; only tests set it, before the first call that uses it.
struct Override {
    std::string origin;                    // empty turns the service off
    std::optional<QSslConfiguration> tls;  // trust for the test server's CA
};
inline std::optional<Override> originOverride;

// Reads an origin text: scheme "https" (any case), a host, an optional port 1...65535, and
// at most a lone "/" after it; no user information, query or fragment. Nothing otherwise.
std::optional<Origin> parseOrigin(std::string_view text);

// The origin in force (the override, else the build's); nothing when the service is off or
// its origin text is not acceptable.
std::optional<Origin> origin();
bool isEnabled();
// The origin followed by `path` (one of the paths below); nothing when the service is off.
std::optional<QUrl> endpoint(std::string_view path);
// The TLS settings for requests to the service: the override's, else the system's (none).
std::optional<QSslConfiguration> tlsConfiguration();

inline constexpr std::string_view authCodePath = "/client/auth/code";
inline constexpr std::string_view authRegisterPath = "/client/auth/register";
inline constexpr std::string_view authLoginPath = "/client/auth/login";
inline constexpr std::string_view authResetPath = "/client/auth/reset";
inline constexpr std::string_view authMePath = "/client/auth/me";
inline constexpr std::string_view authSubscriptionPath = "/client/auth/subscription";
inline constexpr std::string_view authLogoutPath = "/client/auth/logout";
inline constexpr std::string_view authAccountPath = "/client/auth/account";
inline constexpr std::string_view configPath = "/client/config";
inline constexpr std::string_view accountPath = "/client/account";
inline constexpr std::string_view consentPath = "/client/consent";
inline constexpr std::string_view connectionTemplatesPath = "/client/connection-templates";
inline constexpr std::string_view privacyPath = "/privacy";
inline constexpr std::string_view supportPath = "/support";

}  // namespace tavorin::ManagedService
