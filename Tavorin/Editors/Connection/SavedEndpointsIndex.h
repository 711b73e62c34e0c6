#pragma once
// One model's saved nodes by address (SavedEndpoints), kept for the connection editors open
// over it: each node list the model publishes is indexed on a worker thread, so the editor's
// first open after a change finds it ready. Kept beside its model (the window root has one
// for its own): two models never share one nor replace each other's, its following ends with
// it, and a build it leaves running ends unseen. Main thread only.
#include <QObject>
#include <memory>

#include "Editors/Connection/SavedEndpoints.h"
#include "Platform/WorkerJob.h"

namespace tavorin {

class AppModel;

class SavedEndpointsIndex final : public QObject {
   public:
    using Nodes = SavedEndpoints::Nodes;

    // Starts indexing the model's current node list, and each list it publishes from now on.
    // `model` must outlive the index.
    explicit SavedEndpointsIndex(const AppModel& model, QObject* parent = nullptr);

    // The index of `nodes`: the one built (or being built, which is waited for) while `nodes`
    // is the list last indexed, else one built here, kept in its place.
    std::shared_ptr<const SavedEndpoints> of(const std::shared_ptr<const Nodes>& nodes);

   private:
    // The index of one list at a time (every open editor shows the model's current one):
    // built, or on its way from a worker.
    struct Current {
        std::weak_ptr<const Nodes> nodes;
        WorkerJob<std::shared_ptr<const SavedEndpoints>> building;
        std::shared_ptr<const SavedEndpoints> index;

        bool serves(const std::shared_ptr<const Nodes>& list) const {
            return (index || building.isValid()) && nodes.lock() == list;
        }
    };

    void follow();

    const AppModel& model_;
    Current current_;
};

}  // namespace tavorin
