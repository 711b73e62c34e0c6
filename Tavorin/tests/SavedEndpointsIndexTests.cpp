// The index kept with a model: each owner keeps its own model's index, whatever another model
// asks of its own, and an owner gone while its worker still builds leaves nothing behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

#include "AppModelFixture.h"
#include "Editors/Connection/SavedEndpointsIndex.h"
#include "Kit/ScreenLog.h"
#include "Platform/WorkerJob.h"

namespace tavorin::testing {
namespace {

using Positions = std::vector<std::size_t>;

class SavedEndpointsIndexTest : public AppModelTest {
   protected:
    std::unique_ptr<AppModel> modelAt(const std::string& host) {
        NodeProfile node = makeNode(ProxyKind::socks, host);
        node.host = host;
        node.port = 1080;
        ProfileSnapshot snapshot;
        snapshot.nodes = {node};
        store(snapshot);
        return makeModel();
    }
};

TEST_F(SavedEndpointsIndexTest, TwoModelsKeepTheirOwnIndex) {
    const auto first = modelAt("first.example");
    const auto second = modelAt("second.example");
    SavedEndpointsIndex firstIndex(*first);
    SavedEndpointsIndex secondIndex(*second);

    const auto firstNodes = firstIndex.of(first->sharedNodes());
    const auto secondNodes = secondIndex.of(second->sharedNodes());
    EXPECT_EQ(firstIndex.of(first->sharedNodes()).get(), firstNodes.get());
    EXPECT_EQ(secondIndex.of(second->sharedNodes()).get(), secondNodes.get());
    EXPECT_EQ(firstNodes->normalising("FIRST.example", 1080), Positions{0});
    EXPECT_TRUE(firstNodes->normalising("second.example", 1080).empty());
    EXPECT_EQ(secondNodes->normalising("second.example", 1080), Positions{0});

    // A new list of the same nodes is a new profile: its own index.
    EXPECT_NE(firstIndex.of(std::make_shared<const SavedEndpointsIndex::Nodes>(*first->sharedNodes())).get(),
              firstNodes.get());
}

TEST_F(SavedEndpointsIndexTest, AGoneOwnersPendingBuildDeliversNothing) {
    auto model = modelAt("gone.example");
    const std::weak_ptr<const SavedEndpointsIndex::Nodes> nodes = model->sharedNodes();

    // Every worker busy until released: the index's build waits behind them.
    const JobName busyJob{screenLog, "keeping a worker busy"};
    const int workers = QThreadPool::globalInstance()->maxThreadCount();
    std::counting_semaphore<1024> release{0};
    std::atomic<int> started{0};
    std::vector<WorkerJob<void>> busy;
    for (int i = 0; i < workers; ++i)
        busy.push_back(startOnWorker(busyJob, [&] {
            ++started;
            release.acquire();
        }));
    while (started < workers) std::this_thread::yield();

    auto index = std::make_unique<SavedEndpointsIndex>(*model);
    index.reset();
    // The next profile announced is no longer followed, and the pending build alone holds the
    // list once the model is gone.
    Q_EMIT model->snapshotChanged();
    model.reset();
    EXPECT_FALSE(nodes.expired());

    release.release(workers);
    for (const WorkerJob<void>& job : busy) job.take();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(nodes.expired());
}

}  // namespace
}  // namespace tavorin::testing
