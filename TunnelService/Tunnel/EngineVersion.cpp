#include "EngineVersion.h"

#include <charconv>

namespace tavorin::tunnel {

namespace {

constexpr std::string_view prefix = "sing-box version ";
// Far above any real release; keeps the numbers small.
constexpr int largestPart = 9999;

// Reads one decimal part at `text`, advancing it.
std::optional<int> readPart(std::string_view& text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value > largestPart) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

}  // namespace

std::optional<EngineVersion> parseEngineVersion(std::string_view output) {
    std::string_view line = output.substr(0, output.find('\n'));
    if (!line.starts_with(prefix)) return std::nullopt;
    line.remove_prefix(prefix.size());
    EngineVersion version;
    const std::optional<int> major = readPart(line);
    if (!major || !line.starts_with('.')) return std::nullopt;
    line.remove_prefix(1);
    const std::optional<int> minor = readPart(line);
    if (!minor) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    if (line.starts_with('.')) {
        line.remove_prefix(1);
        const std::optional<int> patch = readPart(line);
        if (!patch) return std::nullopt;
        version.patch = *patch;
    }
    // What may follow is a pre-release or build suffix ("-beta.2", "+abc") or the line's end.
    if (!line.empty() && line.front() != '-' && line.front() != '+' && line.front() != '\r' &&
        line.front() != ' ')
        return std::nullopt;
    return version;
}

}  // namespace tavorin::tunnel
