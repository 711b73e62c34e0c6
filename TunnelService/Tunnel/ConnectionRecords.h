#pragma once
// The connections of the running tunnel, open and recently closed, at most `capacity`, in
// memory only. The engine lists only open connections: one that disappears from its list
// is kept as closed at the time its absence was first seen.
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ControlApiReplies.h"

namespace tavorin::tunnel {

struct ConnectionRecord {
    EngineConnection connection;
    std::optional<double> closedAt;  // seconds since 2001
    friend bool operator==(const ConnectionRecord&, const ConnectionRecord&) = default;
};

class ConnectionRecords {
   public:
    static constexpr std::size_t capacity = 300;

    // Takes the engine's list of open connections seen at `now` (seconds since 2001).
    void update(const std::vector<EngineConnection>& open, double now);
    // Newest first; closed ones give way first when there are too many.
    const std::vector<ConnectionRecord>& records() const { return records_; }

   private:
    std::vector<ConnectionRecord> records_;
};

}  // namespace tavorin::tunnel
