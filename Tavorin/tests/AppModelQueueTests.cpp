// The model's change queue: changes asked for while a save runs land in order on its result,
// a failed save answers its caller and changes nothing (its credentials undone), the main
// thread turns while a worker is held inside a save, every change waits for the profile's
// load and fails once the load failed, and changes still queued end when the model goes.
#include <QTimer>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>

#include "AppModelFixture.h"
#include "support/LogLines.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// The fixture's keychain, whose writes wait while the test holds them: a save on the worker
// stops inside its credential write.
// A gate for the vault's writes: while held, a save waits on its worker in its credentials'
// write, before the profile's.
class HeldWrites {
   public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++reached_;
        opened_.wait(lock, [this] { return !held_; });
    }
    void hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        const std::lock_guard lock(mutex_);
        held_ = false;
        opened_.notify_all();
    }
    bool reached() const {
        const std::lock_guard lock(mutex_);
        return reached_ > 0;
    }

   private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool held_ = false;
    int reached_ = 0;
};

QCoro::Task<void> imported(AppModel& model, std::string text) { co_await model.importText(std::move(text)); }

class AppModelQueueTest : public AppModelTest {
   protected:
    void SetUp() override {
        AppModelTest::SetUp();
        a = makeNode(ProxyKind::shadowsocks, "A");
        b = makeNode(ProxyKind::shadowsocks, "B");
        profile.nodes = {a, b};
        profile.selectedID = a.id;
        store(profile);
        putSecret(a.id, "a-secret");
        putSecret(b.id, "b-secret");
        held = std::make_shared<HeldWrites>();
        Credentials::setVaultWriter(
            [keychain = keychain, held = held](const fs::path& file, std::string_view sealed) {
                held->pass();
                return keychain->writeVault(file, sealed);
            });
        model = makeModel();
    }
    void TearDown() override {
        held->release();
        model.reset();
        AppModelTest::TearDown();
    }

    // Starts saving node A under a new name and secret, and holds the save on its worker.
    QCoro::Task<void> heldEdit() {
        held->hold();
        NodeProfile renamed = a;
        renamed.name = "A2";
        QCoro::Task<void> edit = model->saveNode(renamed, std::string("a-new"), a.id, std::nullopt);
        EXPECT_TRUE(test::waitUntil([&] { return held->reached(); }));
        return edit;
    }

    NodeProfile a, b;
    ProfileSnapshot profile;
    std::shared_ptr<HeldWrites> held;
    std::unique_ptr<AppModel> model;
};

TEST_F(AppModelQueueTest, aChangeMadeWhileASaveRunsLandsOnItsResult) {
    const struct {
        const char* name;
        std::function<QCoro::Task<void>(AppModel&)> second;
        std::function<void(const ProfileSnapshot&)> check;
    } cases[] = {
        {"routing mode", [](AppModel& m) { return m.setRoutingMode(RoutingMode::global); },
         [](const ProfileSnapshot& p) { EXPECT_EQ(p.settings.mode, RoutingMode::global); }},
        {"select", [&](AppModel& m) { return m.select(b); },
         [&](const ProfileSnapshot& p) { EXPECT_EQ(p.selectedID, b.id); }},
        {"new group",
         [&](AppModel& m) {
             ProxyGroup group;
             group.id = Uuid::random();
             group.name = "Mine";
             group.kind = GroupKind::select;
             group.nodeIDs = {b.id};
             return m.saveGroup(group);
         },
         [](const ProfileSnapshot& p) {
             ASSERT_EQ(p.groups.size(), 1u);
             EXPECT_EQ(p.selectedID, p.groups[0].id);
         }},
        // The position is of the list shown when the user asked.
        {"delete", [](AppModel& m) { return m.deleteNodes({1}); },
         [&](const ProfileSnapshot& p) { EXPECT_EQ(p.nodes.size(), 1u); }},
        // Made from the first one's result: its name and its stored secret.
        {"the same node again",
         [&](AppModel& m) {
             NodeProfile again = a;
             again.name = "A3";
             return m.saveNode(again, std::nullopt, a.id, std::nullopt);
         },
         [](const ProfileSnapshot& p) { EXPECT_EQ(p.nodes[0].name, "A3"); }},
        {"import", [](AppModel& m) { return imported(m, trojanLink); },
         [](const ProfileSnapshot& p) { EXPECT_EQ(p.nodes.size(), 3u); }},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        store(profile);
        putSecret(a.id, "a-secret");
        model = makeModel();
        QCoro::Task<void> first = heldEdit();

        // The main thread goes on while the worker waits, and nothing is published yet.
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        ASSERT_TRUE(test::waitUntil([&] { return turned; }));
        EXPECT_FALSE(first.isReady());
        EXPECT_EQ(model->snapshot(), profile);
        EXPECT_EQ(stored(), profile);

        QCoro::Task<void> second = scenario.second(*model);
        held->release();
        test::waitFor(std::move(first));
        test::waitFor(std::move(second));

        const ProfileSnapshot saved = stored();
        EXPECT_EQ(model->snapshot(), saved);
        EXPECT_EQ(model->revision(), 2);
        EXPECT_TRUE(saved.nodes[0].name == "A2" || saved.nodes[0].name == "A3");
        EXPECT_EQ(secretOf(a.id), "a-new");
        scenario.check(saved);
    }
}

// Home chooses the mode while a routing page's save waits in the queue: the page's DNS lands,
// and home's mode stays unless the page changed the mode itself after home's choice.
TEST_F(AppModelQueueTest, aModeChosenWhileASettingsSaveWaitsStaysWhereTheSaveLeftTheModeAlone) {
    const struct {
        const char* name;
        bool homeFirst;
        RoutingMode pageMode;
        RoutingMode expected;
    } cases[] = {
        {"home after the page", false, RoutingMode::rule, RoutingMode::global},
        {"home after the page, which changed the mode", false, RoutingMode::direct, RoutingMode::global},
        {"home before the page", true, RoutingMode::rule, RoutingMode::global},
        {"home before the page, which changed the mode", true, RoutingMode::direct, RoutingMode::direct},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        store(profile);
        putSecret(a.id, "a-secret");
        model = makeModel();
        const ClientSettings startedFrom = model->snapshot().settings;
        ClientSettings page = startedFrom;
        page.mode = scenario.pageMode;
        page.dnsServer = "9.9.9.9";
        QCoro::Task<void> first = heldEdit();
        std::vector<QCoro::Task<void>> queued;
        if (scenario.homeFirst) queued.push_back(model->setRoutingMode(RoutingMode::global));
        queued.push_back(model->saveSettings(page, startedFrom));
        if (!scenario.homeFirst) queued.push_back(model->setRoutingMode(RoutingMode::global));
        held->release();
        test::waitFor(std::move(first));
        for (QCoro::Task<void>& change : queued) test::waitFor(std::move(change));

        EXPECT_EQ(stored().settings.mode, scenario.expected);
        EXPECT_EQ(stored().settings.dnsServer, "9.9.9.9");
        EXPECT_EQ(model->snapshot(), stored());
    }
}

// The deleted node's credentials go in a second write of the vault, after the saved profile
// is shown; the change's turn lasts until they are gone.
TEST_F(AppModelQueueTest, aDeletionIsShownBeforeItsCredentialsAreRemovedAndTheNextChangeWaitsForThem) {
    held->hold();
    QCoro::Task<void> deletion = model->deleteNodes({1});
    ASSERT_TRUE(test::waitUntil([&] { return held->reached(); }));
    ProfileSnapshot expected = profile;
    expected.nodes = {a};
    EXPECT_EQ(model->snapshot(), expected);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(model->revision(), 1);
    EXPECT_FALSE(deletion.isReady());

    QCoro::Task<void> next = model->setRoutingMode(RoutingMode::global);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(test::waitUntil([&] { return turned; }));
    EXPECT_FALSE(next.isReady());
    EXPECT_EQ(stored().settings.mode, profile.settings.mode);

    held->release();
    test::waitFor(std::move(deletion));
    test::waitFor(std::move(next));
    EXPECT_EQ(secretOf(b.id), std::nullopt);
    EXPECT_EQ(secretOf(a.id), "a-secret");
    EXPECT_EQ(stored().settings.mode, RoutingMode::global);
}

TEST_F(AppModelQueueTest, aFailedSaveAnswersItsCallerAndTheNextChangeLandsOnTheProfileAsBefore) {
    const std::string before = fileBytes();
    // Its own upstream: refused by the save's checks, before its new secret is written.
    held->hold();
    NodeProfile looped = a;
    looped.via = a.id;
    QCoro::Task<void> first = model->saveNode(looped, std::string("a-new"), a.id, std::nullopt);
    QCoro::Task<void> second = model->setRoutingMode(RoutingMode::global);
    expectFailure<ClientCoreError>([&] { test::waitFor(std::move(first)); }, invalidSnapshotMessage);
    EXPECT_FALSE(held->reached());
    held->release();
    EXPECT_EQ(secretOf(a.id), "a-secret");
    EXPECT_EQ(fileBytes(), before);

    test::waitFor(std::move(second));
    ProfileSnapshot expected = profile;
    expected.settings.mode = RoutingMode::global;
    EXPECT_EQ(model->snapshot(), expected);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(model->revision(), 1);
}

TEST_F(AppModelQueueTest, changesStillQueuedWhenTheModelGoesEndCancelled) {
    QCoro::Task<void> first = heldEdit();
    QCoro::Task<void> second = model->setRoutingMode(RoutingMode::global);
    model.reset();
    held->release();
    EXPECT_THROW(test::waitFor(std::move(second)), CancellationError);
    // The held save still reaches the disk; only its answer finds no model.
    EXPECT_THROW(test::waitFor(std::move(first)), CancellationError);
    EXPECT_EQ(stored().nodes[0].name, "A2");
}

TEST_F(AppModelQueueTest, afterAFailedLoadEveryChangeFailsWithStorageUnavailable) {
    { std::ofstream(storeURL, std::ios::binary) << "{not json"; }
    const test::LogLines log;
    const auto failed =
        std::make_unique<AppModel>(storeURL, AppModel::defaultFetch(), AppModel::Loading::background);
    // Asked for while the profile is read: it waits, then meets the failure.
    QCoro::Task<AppModel::ImportOutcome> early = failed->importText(ssLink);
    expectFailure<StorageError>([&] { test::waitFor(std::move(early)); }, unavailableMessage);
    EXPECT_FALSE(failed->loading());
    EXPECT_EQ(log.count("reading the profile failed"), 1u);

    expectFailure<StorageError>([&] { test::waitFor(failed->setRoutingMode(RoutingMode::global)); },
                                unavailableMessage);
    expectFailure<StorageError>([&] { test::waitFor(failed->deleteSubscription(Uuid::random())); },
                                unavailableMessage);
    test::waitFor(failed->select(a));
    EXPECT_EQ(failed->error(), "保存节点选择失败。");
    EXPECT_EQ(readFile(storeURL), "{not json");
}

TEST_F(AppModelQueueTest, aProfileThatCannotBeReadAtOnceLogsWhy) {
    { std::ofstream(storeURL, std::ios::binary) << "{not json"; }
    const test::LogLines log;
    const auto failed = makeModel();
    EXPECT_EQ(failed->error(), loadFailureMessage);
    EXPECT_EQ(log.count("reading the profile failed"), 1u);
}

}  // namespace
}  // namespace tavorin::testing
