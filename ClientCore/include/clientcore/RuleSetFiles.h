#pragma once
// Rule-set files of geoip and rule-set rules: tag, file name, format and download address of
// each, and the check and conversion of downloaded bytes. Pure; nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clientcore/Errors.h"
#include "clientcore/Models.h"

namespace clientcore {

class RuleSetError : public Error {
   public:
    enum class Case { missing, tooLarge, invalidContent, empty };

    // `name`: the rule as its type name, a comma and its value.
    static RuleSetError missing(std::string name);
    explicit RuleSetError(Case errorCase);  // any case but `missing`

    Case errorCase() const noexcept { return case_; }
    const std::string& name() const noexcept { return name_; }

    friend bool operator==(const RuleSetError& a, const RuleSetError& b) {
        return a.case_ == b.case_ && a.name_ == b.name_;
    }

   private:
    RuleSetError(Case errorCase, std::string name);
    Case case_;
    std::string name_;
};

namespace RuleSetFiles {

inline constexpr std::size_t maxBytes = 8'388'608;
// Raw-file repository publishing the engine's GeoIP rule sets as "geoip-<code>.srs".
inline constexpr std::string_view geoIPBase =
    "https://raw.githubusercontent.com/SagerNet/sing-geoip/rule-set/";

enum class Format { binary, source };
std::string_view rawValue(Format format);  // "binary", "source"
std::optional<Format> formatFromRaw(std::string_view text);

struct Prepared {
    std::string data;  // bytes to write
    std::int64_t ruleCount = 0;
    std::int64_t skipped = 0;
    friend bool operator==(const Prepared&, const Prepared&) = default;
};

struct Converted {
    std::vector<std::string> domain;
    std::vector<std::string> domainSuffix;
    std::vector<std::string> domainKeyword;
    std::vector<std::string> ipCIDR;
    std::int64_t skipped = 0;

    std::size_t entryCount() const;
    // {"rules":[...],"version":3}, compact, sorted keys. Throws json::JsonError.
    std::string json() const;
    friend bool operator==(const Converted&, const Converted&) = default;
};

bool needsFile(const RouteRule& rule);
std::string tag(const RouteRule& rule);
Format format(const RouteRule& rule);
std::string fileName(const RouteRule& rule);
// True for every name fileName() can give, and for no name of another kind.
bool isFileName(std::string_view name);
std::optional<std::string> downloadURL(const RouteRule& rule);
// Checks (and for a source list, converts) downloaded bytes. Throws RuleSetError, or
// json::JsonError from the writer.
Prepared prepare(std::string_view data, const RouteRule& rule);
Converted convert(std::string_view text);
// First 8 bytes of SHA-256, 16 lower-case hexadecimal digits.
std::string hash(std::string_view text);

}  // namespace RuleSetFiles
}  // namespace clientcore
