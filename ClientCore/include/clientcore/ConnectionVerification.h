#pragma once
// The verdict of the end-to-end check of the running tunnel, and which check it belongs to.
// Every start and reset begins a new generation; a result of an older one is dropped.
#include <cstdint>
#include <optional>
#include <variant>

#include "clientcore/ConnectivityReport.h"

namespace clientcore {

struct ConnectionVerification {
    struct Verified {
        std::int64_t delay = 0;  // milliseconds
        friend bool operator==(const Verified&, const Verified&) = default;
    };
    struct Failed {
        ConnectivityReport::Stage stage = ConnectivityReport::Stage::unavailable;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Unchecked {
        friend bool operator==(const Unchecked&, const Unchecked&) = default;
    };
    struct Checking {
        friend bool operator==(const Checking&, const Checking&) = default;
    };
    // In declaration order: verified(delay), failed(stage), unchecked, checking.
    using Phase = std::variant<Verified, Failed, Unchecked, Checking>;

    Phase phase = Unchecked{};
    // A quiet re-check runs while the previous verified result stays shown.
    bool refreshing = false;

    bool verified() const { return std::holds_alternative<Verified>(phase); }
    bool busy() const { return std::holds_alternative<Checking>(phase) || refreshing; }
    // The delay of a verified phase when above 0.
    std::optional<std::int64_t> delayMS() const;
    std::uint64_t generation() const { return generation_; }

    // Begins a check and returns its generation. Keeping the result of a verified phase
    // makes it a quiet re-check; otherwise the phase becomes checking.
    std::uint64_t start(bool keepingResult);
    void reset();
    // Takes the report of check `id`; false (and nothing changes) for a stale result or when
    // no check waits for one.
    bool complete(std::uint64_t id, const ConnectivityReport& report);

    friend bool operator==(const ConnectionVerification&, const ConnectionVerification&) = default;

   private:
    std::uint64_t generation_ = 0;
};

}  // namespace clientcore
