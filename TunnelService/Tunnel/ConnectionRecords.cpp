#include "ConnectionRecords.h"

#include <algorithm>
#include <string>

namespace tavorin::tunnel {

void ConnectionRecords::update(const std::vector<EngineConnection>& open, double now) {
    std::unordered_map<std::string, const EngineConnection*> current;
    current.reserve(open.size());
    for (const EngineConnection& connection : open) current.emplace(connection.id, &connection);

    std::vector<ConnectionRecord> next;
    next.reserve(records_.size() + open.size());
    for (ConnectionRecord& record : records_) {
        const auto found = current.find(record.connection.id);
        if (found != current.end()) {
            // Identifiers are unique per engine run: a closed one seen again stays closed.
            if (!record.closedAt) record.connection = *found->second;
            current.erase(found);
        } else if (!record.closedAt) {
            record.closedAt = now;
        }
        next.push_back(std::move(record));
    }
    // New ones, each identifier once even if the engine listed it twice.
    for (const EngineConnection& connection : open) {
        if (current.erase(connection.id) > 0) next.push_back({connection, std::nullopt});
    }
    std::stable_sort(next.begin(), next.end(), [](const ConnectionRecord& a, const ConnectionRecord& b) {
        return a.connection.startedAt > b.connection.startedAt;
    });
    if (next.size() > capacity) {
        // Drop the oldest closed records first, then the oldest open ones.
        std::size_t excess = next.size() - capacity;
        for (auto it = next.end(); excess > 0 && it != next.begin();) {
            --it;
            if (it->closedAt) {
                it = next.erase(it);
                --excess;
            }
        }
        next.resize(std::min(next.size(), capacity));
    }
    records_ = std::move(next);
}

}  // namespace tavorin::tunnel
