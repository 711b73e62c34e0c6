#pragma once
// The engine's version as `sing-box version` prints it on its first line
// ("sing-box version 1.14.0", pre-release suffixes allowed).
#include <optional>
#include <string_view>

namespace tavorin::tunnel {

struct EngineVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    friend auto operator<=>(const EngineVersion&, const EngineVersion&) = default;
};

// The oldest engine that understands every configuration the builder writes (the gateway
// endpoint and its DNS server came in 1.14).
inline constexpr EngineVersion minimumEngineVersion{1, 14, 0};

// Absent when the first line is not "sing-box version X.Y[.Z][suffix]".
std::optional<EngineVersion> parseEngineVersion(std::string_view output);

}  // namespace tavorin::tunnel
