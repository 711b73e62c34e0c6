#include "Editors/Connection/SavedEndpointsIndex.h"

#include <utility>

#include "Kit/ScreenLog.h"
#include "State/AppModel.h"

namespace tavorin {

SavedEndpointsIndex::SavedEndpointsIndex(const AppModel& model, QObject* parent)
    : QObject(parent), model_(model) {
    follow();
    // The index is the connection's context: it ends with the index.
    connect(&model_, &AppModel::snapshotChanged, this, &SavedEndpointsIndex::follow);
}

std::shared_ptr<const SavedEndpoints> SavedEndpointsIndex::of(const std::shared_ptr<const Nodes>& nodes) {
    if (!current_.serves(nodes)) {
        current_ = {nodes, {}, std::make_shared<const SavedEndpoints>(nodes)};
    } else if (!current_.index) {
        // A worker's build still running is waited for: it is further on than a new one would be.
        try {
            current_.index = current_.building.take();
        } catch (...) {
            current_ = {};  // a failed build is not kept: the next call builds afresh
            throw;
        }
        current_.building = {};
    }
    return current_.index;
}

void SavedEndpointsIndex::follow() {
    const std::shared_ptr<const Nodes> nodes = model_.sharedNodes();
    if (current_.serves(nodes)) return;
    // The worker holds the list until its index is built, and nothing of the index object: a
    // build outlasting it ends unseen. The index itself holds the list weakly.
    auto build = [nodes] { return std::make_shared<const SavedEndpoints>(nodes); };
    current_ = {
        nodes, startOnWorker({screenLog, "indexing the saved nodes' addresses"}, std::move(build)), {}};
}

}  // namespace tavorin
