// The model's creation and first load (also on a worker thread), the failed state, the save step, the
// event-log view, the update cancel, the test-data reset and the storage of its own under UI testing; one
// round trip through the real Secret Service.
#include <QSignalSpy>
#include <QThreadPool>
#include <functional>

#include "AppModelFixture.h"
#include "support/WaitFor.h"

namespace tavorin::testing {
namespace {

// Drives the model through creation, loading, saving, cancelling and resetting, and checks what it
// publishes against the bytes on disk, the stored secrets and the event log. Profiles and secrets
// are put in place before the model is created, since creation starts the load; with background
// loading the result arrives on a later turn of the event loop, so those tests wait for it. Signal
// spies count how often a change is published, and a probe starts a pretend refresh whose token
// shows whether it was cancelled. Tests that replace the launch arguments or data directory also
// do so before creating the model, which picks its storage from them.
ProfileSnapshot oneNodeProfile() {
    ProfileSnapshot snapshot;
    snapshot.nodes = {makeNode(ProxyKind::socks, "A")};
    snapshot.selectedID = snapshot.nodes[0].id;
    return snapshot;
}

TEST_F(AppModelTest, missingFileLoadsTheEmptyProfile) {
    const auto model = makeModel();
    EXPECT_EQ(model->snapshot(), ProfileSnapshot::empty());
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_FALSE(model->hasSelection());
    EXPECT_EQ(model->logs(), "暂无连接事件");
    // Loading must not write: a missing file gives the empty profile and stays missing until
    // something is saved.
    EXPECT_FALSE(fs::exists(storeURL));
}

TEST_F(AppModelTest, loadsTheStoredProfile) {
    const ProfileSnapshot snapshot = oneNodeProfile();
    store(snapshot);
    const auto model = makeModel();
    EXPECT_EQ(model->snapshot(), snapshot);
    EXPECT_TRUE(model->hasSelection());
}

TEST_F(AppModelTest, theSelectionFollowsEveryChangeOfTheProfile) {
    const auto model = makeModel();
    test::waitFor(model->importText(ssLink));
    EXPECT_TRUE(model->hasSelection());
    test::waitFor(model->deleteNodes({0}));
    EXPECT_TRUE(model->snapshot().nodes.empty());
    EXPECT_FALSE(model->hasSelection());
}

TEST_F(AppModelTest, sharedNodesAreThePublishedListAndAHeldOneOutlivesTheNextChangeUnchanged) {
    const auto model = makeModel();
    test::waitFor(model->importText(ssLink));
    // The pointer refers to the very list inside the published snapshot, not to a copy, as the
    // address comparison shows.
    const auto held = model->sharedNodes();
    EXPECT_EQ(held.get(), &model->snapshot().nodes.items());
    const std::vector<NodeProfile> before = *held;
    test::waitFor(model->importText(trojanLink));
    // The next change publishes a new list instead of editing the held one. Because held keeps the
    // old list alive, its address cannot be reused, so unequal pointers really mean two lists.
    EXPECT_NE(model->sharedNodes().get(), held.get());
    EXPECT_EQ(model->snapshot().nodes.size(), 2u);
    EXPECT_EQ(*held, before);
}

TEST_F(AppModelTest, unreadableProfileGivesThePermanentFailedStateAndKeepsTheFile) {
    // The first text is no JSON at all; the second is well-formed JSON but not a profile the model
    // can load. Both must lead to the same failed state.
    for (const std::string& text :
         {std::string("{not json"), std::string(R"({"nodes":[],"selectedID":"x"})")}) {
        SCOPED_TRACE(text);
        { std::ofstream(storeURL, std::ios::binary) << text; }
        const auto model = makeModel();
        EXPECT_EQ(model->error(), loadFailureMessage);
        EXPECT_EQ(model->snapshot(), ProfileSnapshot::empty());
        expectFailure<StorageError>(
            [&] { test::waitFor(model->saveSettings(ClientSettings(), model->snapshot().settings)); },
            unavailableMessage);
        expectFailure<StorageError>([&] { test::waitFor(model->importText(socksLink)); }, unavailableMessage);
        // Unlike a save or an import, a selection does not throw to its caller: its failure is
        // reported through error(), replacing the load message.
        test::waitFor(model->select(makeNode(ProxyKind::socks, "x")));
        EXPECT_EQ(model->error(), "保存节点选择失败。");
        // The unreadable file keeps its bytes, because saving the empty profile over it would
        // destroy whatever could still be recovered. The refused import must not leave a secret
        // behind either.
        EXPECT_EQ(fileBytes(), text);
        EXPECT_TRUE(vaultEntries().empty());
    }
}

TEST_F(AppModelTest, unavailableSharedDirectoryGivesTheFailedState) {
    const ScopedDataHome dataHome(root / "data");
    fs::create_directories(root / "data" / (".pellux-" + std::to_string(::getuid())));
    // Mode 0755 is refused; as root the directory is refused anyway, and the alert says why.
    const auto model = std::make_unique<AppModel>();
    // Created without a path, the model looks for the shared directory itself. Refusing that
    // directory has the same lasting effect as an unreadable profile: the save below is refused
    // too.
    EXPECT_EQ(model->error(), ::geteuid() == 0 ? runAsRootMessage : loadFailureMessage);
    expectFailure<StorageError>(
        [&] { test::waitFor(model->saveSettings(ClientSettings(), model->snapshot().settings)); },
        unavailableMessage);
}

// The same model as elsewhere, except that the profile is read on a worker thread and the
// constructor returns before the result is published.
std::unique_ptr<AppModel> backgroundModel(const fs::path& storeURL) {
    return std::make_unique<AppModel>(storeURL, AppModel::defaultFetch(), AppModel::Loading::background);
}

TEST_F(AppModelTest, backgroundLoadPublishesTheProfileOnALaterTurn) {
    const ProfileSnapshot snapshot = oneNodeProfile();
    store(snapshot);
    const auto model = backgroundModel(storeURL);
    // Spies attached after construction still see everything, since the result is published only
    // when the event loop runs. Until then the model shows an empty profile without a selection.
    QSignalSpy loaded(model.get(), &AppModel::loaded);
    QSignalSpy changed(model.get(), &AppModel::snapshotChanged);
    EXPECT_TRUE(model->loading());
    EXPECT_EQ(model->snapshot(), ProfileSnapshot::empty());
    EXPECT_FALSE(model->hasSelection());
    ASSERT_TRUE(test::waitUntil([&] { return !model->loading(); }));
    EXPECT_EQ(model->snapshot(), snapshot);
    EXPECT_TRUE(model->hasSelection());
    EXPECT_EQ(model->error(), std::nullopt);
    // The whole load is one publication: one loaded and one snapshotChanged, not one signal for
    // each part of the profile.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(changed.count(), 1);
}

// A change asked for while the profile is read waits for it: it is made to the stored
// profile, never to the empty one shown meanwhile, and the load is published once.
TEST_F(AppModelTest, changesDuringABackgroundLoadWaitForTheProfile) {
    const ProfileSnapshot snapshot = oneNodeProfile();
    // Only the DNS server differs from the stored settings, so the case shows that one field
    // reaching the profile that was being read.
    ClientSettings settings = snapshot.settings;
    settings.dnsServer = "9.9.9.9";
    const struct {
        const char* name;
        std::function<void(AppModel&)> change;
        std::size_t nodes;
        std::string dnsServer;
    } cases[] = {
        {"import", [](AppModel& model) { test::waitFor(model.importText(socksLink)); }, 2,
         snapshot.settings.dnsServer},
        {"settings",
         [&](AppModel& model) { test::waitFor(model.saveSettings(settings, model.snapshot().settings)); }, 1,
         "9.9.9.9"},
        {"select", [&](AppModel& model) { test::waitFor(model.select(snapshot.nodes[0])); }, 1,
         snapshot.settings.dnsServer},
        // The positions are of the empty list shown while loading: nothing is deleted.
        {"delete", [](AppModel& model) { test::waitFor(model.deleteNodes({0})); }, 1,
         snapshot.settings.dnsServer},
    };
    // The stored profile has one node. An import makes two, a settings save or a selection leaves
    // one, and so does deleting position 0, because the list was empty when that was asked.
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // Each case starts from the same one-node file; without this, the import's second node
        // would still be there for the next case.
        store(snapshot);
        const auto model = backgroundModel(storeURL);
        QSignalSpy loaded(model.get(), &AppModel::loaded);
        // Called while the load is still pending: the change has to wait for the profile and then
        // be applied to it.
        scenario.change(*model);
        ASSERT_TRUE(test::waitUntil([&] { return !model->loading(); }));
        EXPECT_EQ(model->error(), std::nullopt);
        const ProfileSnapshot saved = stored();
        ASSERT_EQ(saved.nodes.size(), scenario.nodes);
        // The stored node is still first, so the change was built on the stored profile and an
        // imported node comes after it.
        EXPECT_EQ(saved.nodes[0], snapshot.nodes[0]);
        EXPECT_EQ(saved.settings.dnsServer, scenario.dnsServer);
        EXPECT_EQ(model->snapshot(), saved);
        // Gives a second loaded signal that might still be queued the chance to arrive before the
        // count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(loaded.count(), 1);
    }
}

TEST_F(AppModelTest, unreadableProfileReadInTheBackgroundGivesTheFailedState) {
    const std::string text = "{not json";
    { std::ofstream(storeURL, std::ios::binary) << text; }
    const auto model = backgroundModel(storeURL);
    QSignalSpy failed(model.get(), &AppModel::errorChanged);
    ASSERT_TRUE(test::waitUntil([&] { return !model->loading(); }));
    EXPECT_EQ(model->error(), loadFailureMessage);
    // The failure is published once, after construction, so the spy catches it. From then on the
    // model behaves as after a failed direct load: changes are refused and the file is kept.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(model->snapshot(), ProfileSnapshot::empty());
    expectFailure<StorageError>([&] { test::waitFor(model->importText(socksLink)); }, unavailableMessage);
    EXPECT_EQ(fileBytes(), text);
}

TEST_F(AppModelTest, aModelGoneBeforeItsLoadEndsLeavesTheFileAsItWas) {
    store(oneNodeProfile());
    const std::string bytes = fileBytes();
    // The model is destroyed while its worker may still be reading. Waiting for the pool lets the
    // worker finish, and processing events delivers anything it queued, so a late result has had
    // its chance to touch the destroyed model or the file.
    backgroundModel(storeURL).reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(fileBytes(), bytes);
}

TEST_F(AppModelTest, successfulSaveRaisesTheRevisionOnceAndCancelsARunningRefresh) {
    const auto model = makeModel();
    // The test keeps the token it hands over, so it can see from outside whether the model
    // cancelled the download.
    const CancellationToken download;
    AppModelTestProbe::startRefresh(*model, Uuid::random(), download);
    // Read after the refresh has started, so the later comparison counts only the step made by the
    // save.
    const std::int64_t generation = model->generation();
    QSignalSpy snapshotSpy(model.get(), &AppModel::snapshotChanged);
    QSignalSpy updatingSpy(model.get(), &AppModel::updatingSubscriptionIDChanged);

    ClientSettings settings;
    settings.dnsServer = "9.9.9.9";
    test::waitFor(model->saveSettings(settings, model->snapshot().settings));

    EXPECT_EQ(model->revision(), 1);
    EXPECT_EQ(model->snapshot().settings, settings);
    EXPECT_EQ(stored().settings, settings);
    EXPECT_EQ(snapshotSpy.count(), 1);
    EXPECT_TRUE(download.isCancelled());
    // A save clears all of the refresh's state: the token is cancelled, the task dropped, the id
    // and quiet flag reset, with one signal for the id. The generation rises by one.
    EXPECT_FALSE(AppModelTestProbe::hasSubscriptionTask(*model));
    EXPECT_EQ(model->updatingSubscriptionID(), std::nullopt);
    EXPECT_EQ(updatingSpy.count(), 1);
    EXPECT_FALSE(model->updatingQuietly());
    EXPECT_EQ(model->generation(), generation + 1);
}

TEST_F(AppModelTest, failedSaveChangesNothingAndLeavesTheRefreshRunning) {
    const ProfileSnapshot original = oneNodeProfile();
    store(original);
    const auto model = makeModel();
    const Uuid refreshing = Uuid::random();
    const CancellationToken download;
    AppModelTestProbe::startRefresh(*model, refreshing, download);
    const std::int64_t generation = model->generation();
    QSignalSpy snapshotSpy(model.get(), &AppModel::snapshotChanged);

    // Two failures at different stages are tried in turn: first the tunnel refuses the change,
    // then the tunnel is down and writing the file fails.
    model->setVpnActive(true);
    ClientSettings settings;
    settings.mode = RoutingMode::direct;
    expectFailure<AppError>([&] { test::waitFor(model->saveSettings(settings, model->snapshot().settings)); },
                            activeVPNMessage);
    model->setVpnActive(false);
    breakStore(*model);
    // The write error reaches the caller as the file system reported it, not wrapped in one of the
    // model's own types.
    EXPECT_THROW(test::waitFor(model->saveSettings(settings, model->snapshot().settings)),
                 fs::filesystem_error);

    // A refresh may be cancelled only by a save that succeeds. After both failures the revision,
    // generation, snapshot and log are as before, and the download's token is not cancelled.
    EXPECT_EQ(model->revision(), 0);
    EXPECT_EQ(model->generation(), generation);
    EXPECT_EQ(model->updatingSubscriptionID(), refreshing);
    EXPECT_FALSE(download.isCancelled());
    EXPECT_EQ(snapshotSpy.count(), 0);
    EXPECT_EQ(model->snapshot(), original);
    EXPECT_TRUE(events().empty());
}

TEST_F(AppModelTest, tunnelRefusalKeepsTheFileBytes) {
    store(oneNodeProfile());
    const std::string before = fileBytes();
    const auto model = makeModel();
    model->setVpnActive(true);
    expectFailure<AppError>(
        [&] { test::waitFor(model->saveSettings(ClientSettings(), model->snapshot().settings)); },
        activeVPNMessage);
    // The id names no group, yet the error is the tunnel's: the refusal comes before the group is
    // looked for.
    expectFailure<AppError>([&] { test::waitFor(model->deleteGroup(Uuid::random())); }, activeVPNMessage);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(AppModelTest, cancellingWithNothingRunningOnlyRaisesTheGeneration) {
    const ProfileSnapshot original = oneNodeProfile();
    store(original);
    const auto model = makeModel();
    QSignalSpy updatingSpy(model.get(), &AppModel::updatingSubscriptionIDChanged);
    // Two calls raise the generation from 0 to 2 even with nothing to cancel. As no id changes, no
    // signal is sent, and the revision, which counts saves, stays at 0.
    model->cancelSubscriptionUpdate();
    model->cancelSubscriptionUpdate();
    EXPECT_EQ(model->generation(), 2);
    EXPECT_EQ(model->revision(), 0);
    EXPECT_EQ(updatingSpy.count(), 0);
    EXPECT_EQ(model->snapshot(), original);
}

TEST_F(AppModelTest, eventLogIsShownInTheCurrentWordingAndTheFileKeepsTheOld) {
    // The third line holds the old phrase twice, so the test also shows that more than the first
    // match in a line is replaced.
    const std::string old =
        "2026-03-01T08:05:09Z  切网后重建公司会话\n"
        "2026-03-01T08:05:10Z  后台切网检测：公司 DNS 与内网访问通过\n"
        "2026-03-01T08:05:11Z  切网后重建公司会话，再次切网后重建公司会话\n";
    { std::ofstream(root / "shared" / "events.log", std::ios::binary) << old; }
    const auto model = makeModel();
    EXPECT_EQ(model->logs(),
              "2026-03-01T08:05:09Z  切网后重建 SSL-VPN 会话\n"
              "2026-03-01T08:05:10Z  后台切网检测：DNS 与目标网络访问通过\n"
              "2026-03-01T08:05:11Z  切网后重建 SSL-VPN 会话，再次切网后重建 SSL-VPN 会话\n");
    // The rewording happens in the text that is shown; the log file itself is left byte for byte.
    EXPECT_EQ(readFile(root / "shared" / "events.log"), old);

    QSignalSpy logsSpy(model.get(), &AppModel::logsChanged);
    SharedStorage::record("第二行");
    // The new entry is written to the file by the storage, and the model takes it up when told to
    // read the log again.
    model->refreshLogs();
    EXPECT_EQ(logsSpy.count(), 1);
    EXPECT_TRUE(model->logs().ends_with("  第二行\n"));
}

TEST_F(AppModelTest, testDataResetRunsOnlyUnderUITesting) {
    ProfileSnapshot snapshot = oneNodeProfile();
    SubscriptionProfile subscription;
    subscription.id = Uuid::random();
    subscription.name = "机场";
    snapshot.subscriptions = {subscription};
    store(snapshot);
    const std::string before = fileBytes();
    using SharedStorage::SecretKind;
    const std::string_view testService = SharedStorage::uiTestCredentialsService;
    // The node's two kinds of secret and the subscription's secret go under the testing service.
    // The same node's "real secret" goes under the ordinary one and must outlive the reset.
    putSecret(snapshot.nodes[0].id, "secret", SecretKind::secret, testService);
    putSecret(snapshot.nodes[0].id, "secret", SecretKind::pluginSecret, testService);
    putSecret(subscription.id, "secret", SecretKind::secret, testService);
    putSecret(snapshot.nodes[0].id, "real secret");
    for (std::string_view key : {preferencekeys::privacyVersion, preferencekeys::killSwitch,
                                 preferencekeys::flushDNSOnNetworkChange, preferencekeys::onDemand})
        preferences->setInteger(key, 1);

    // The reset flag alone does nothing: profile, file bytes and preferences stay as they were.
    LaunchArguments::setOverride(LaunchArguments({"tavorin", "--reset-test-data"}));
    EXPECT_EQ(makeModel()->snapshot(), snapshot);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(preferences->contains(preferencekeys::killSwitch));

    // With both flags the reset runs while the model is created, so the model starts with the
    // empty profile.
    LaunchArguments::setOverride(LaunchArguments({"tavorin", "--reset-test-data", "--ui-testing"}));
    const auto model = makeModel();
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(model->snapshot(), ProfileSnapshot::empty());
    // The reset saves an empty profile, so the file can still be read afterwards.
    EXPECT_EQ(stored(), ProfileSnapshot::empty());
    EXPECT_TRUE(vaultEntries(testService).empty());
    EXPECT_EQ(secretOf(snapshot.nodes[0].id), "real secret");
    EXPECT_FALSE(preferences->contains(preferencekeys::privacyVersion));
    EXPECT_FALSE(preferences->contains(preferencekeys::killSwitch));
    EXPECT_FALSE(preferences->contains(preferencekeys::flushDNSOnNetworkChange));
    // Four preferences were set and three are removed; onDemand is not part of the reset.
    EXPECT_TRUE(preferences->contains(preferencekeys::onDemand));
}

TEST_F(AppModelTest, failedTestDataResetKeepsTheFile) {
    { std::ofstream(storeURL, std::ios::binary) << "[]"; }
    LaunchArguments::setOverride(LaunchArguments({"tavorin", "--reset-test-data", "--ui-testing"}));
    // "[]" is JSON but no profile. The reset does not replace a file it cannot load: the model
    // fails as it would without the flags.
    const auto model = makeModel();
    EXPECT_EQ(model->error(), loadFailureMessage);
    EXPECT_EQ(fileBytes(), "[]");
}

// UI testing never reaches the user's own shared directory or preferences, not even to
// reset them: it keeps to storage of its own beside them.
TEST_F(AppModelTest, uiTestingKeepsToStorageOfItsOwn) {
    const fs::path dataHome = root / "data";
    const ScopedDataHome scopedDataHome(dataHome);
    const fs::path realDirectory = dataHome / (".pellux-" + std::to_string(::getuid()));
    fs::create_directories(realDirectory);
    // Owner-only access makes the directory acceptable to the storage. If the model used it by
    // mistake, the node saved here would show up in its snapshot.
    fs::permissions(realDirectory, fs::perms::owner_all);
    ProfileStore(realDirectory / "profiles.json").save(oneNodeProfile());
    const std::string realBytes = readFile(realDirectory / "profiles.json");
    preferences->setInteger(preferencekeys::killSwitch, 1);

    LaunchArguments::setOverride(LaunchArguments({"tavorin", "--ui-testing", "--reset-test-data"}));
    // Created without a path, so that the model chooses its directory from the launch arguments
    // and the data home. The choice and the preferences in use are noted right after, before
    // anything else can change them.
    const auto model = std::make_unique<AppModel>();
    const std::optional<fs::path> chosen = SharedStorage::directoryOverride;
    // Compares addresses: the standard preferences must be another object than the fixture's,
    // which stand for the user's own.
    const bool ownPreferences = &Preferences::standard() != preferences.get();

    EXPECT_EQ(readFile(realDirectory / "profiles.json"), realBytes);
    EXPECT_TRUE(preferences->contains(preferencekeys::killSwitch));
    EXPECT_TRUE(ownPreferences);
    EXPECT_EQ(model->snapshot(), ProfileSnapshot::empty());
    if (::geteuid() == 0) {
        // Root never gets a shared directory, the testing one included, and is told why.
        EXPECT_EQ(model->error(), runAsRootMessage);
        return;
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, dataHome / "tavorin-ui-tests" / (".pellux-" + std::to_string(::getuid())));
    EXPECT_EQ(model->error(), std::nullopt);
    // After the reset an ordinary change is made as well, to show that later writes also go to the
    // testing directory and leave the user's profile alone.
    test::waitFor(model->importText(socksLink));
    EXPECT_TRUE(fs::exists(*chosen / "profiles.json"));
    EXPECT_EQ(readFile(realDirectory / "profiles.json"), realBytes);
}

// The real Secret Service (the test command runs one): an imported node's secret is stored
// under the testing service, read back by the readiness check, and removed with the node.
TEST_F(AppModelTest, secretsRoundTripThroughTheSecretService) {
    SharedStorage::setKeychain(nullptr);
    LaunchArguments::setOverride(LaunchArguments({"tavorin", "--ui-testing"}));
    const auto model = makeModel();
    test::waitFor(model->importText(trojanLink));
    ASSERT_EQ(model->snapshot().nodes.size(), 1u);
    const Uuid id = model->snapshot().nodes[0].id;
    // Opened afresh instead of asking the model, so the value must have reached the service.
    EXPECT_EQ(Credentials::openShared()->secret(id), "trojan-secret");
    EXPECT_NO_THROW(test::waitFor(model->validateConnection()));

    test::waitFor(model->deleteNodes({0}));
    EXPECT_EQ(model->error(), std::nullopt);
    // Reading a secret that does not exist throws; here that is the proof that the deletion
    // removed the entry.
    expectFailure<StorageError>([&] { Credentials::openShared()->secret(id); }, keychainMessage);
}

// The check before connecting reads the secrets beside the profile they belong to: a profile
// another process saved since the model read its own is read again.
TEST_F(AppModelTest, theCheckBeforeConnectingReadsAProfileAnotherProcessSaved) {
    const NodeProfile a = makeNode(ProxyKind::shadowsocks, "A");
    ProfileSnapshot mine;
    mine.nodes = {a};
    mine.selectedID = a.id;
    store(mine);
    putSecret(a.id, "a-secret");
    const auto model = makeModel();

    const NodeProfile b = makeNode(ProxyKind::shadowsocks, "B");
    ProfileSnapshot theirs;
    theirs.nodes = {b};
    theirs.selectedID = b.id;
    // The other process's work in order: B's secret, then the profile that names B, then the
    // removal of A's secret. The model still holds the profile with A, whose secret is now gone,
    // so a check based on that profile could not succeed.
    putSecret(b.id, "b-secret");
    store(theirs);
    eraseSecret(a.id);

    const ConnectionStart start = test::waitFor(model->validateConnection());
    // Profile and secrets must come from the same reading: B is selected, B's secret is passed on,
    // and A's does not appear.
    EXPECT_EQ(start.profile->selectedID, b.id);
    EXPECT_NE(start.secretsOption.find("b-secret"), std::string::npos);
    EXPECT_EQ(start.secretsOption.find("a-secret"), std::string::npos);
}

// A deletion removes its nodes' secrets after its profile is shown; a profile another process
// saved meanwhile that still lists a node keeps that node's secret.
TEST_F(AppModelTest, aDeletionKeepsTheSecretsOfNodesAnotherProcessStillLists) {
    const NodeProfile kept = makeNode(ProxyKind::shadowsocks, "Kept");
    const NodeProfile gone = makeNode(ProxyKind::shadowsocks, "Gone");
    ProfileSnapshot both;
    both.nodes = {kept, gone};
    store(both);
    putSecret(kept.id, "kept-secret");
    putSecret(gone.id, "gone-secret");
    const auto model = makeModel();

    // The other process saves once the deletion's profile is shown, before its secrets go.
    QObject::connect(model.get(), &AppModel::snapshotChanged, [&] { store(both); });
    // The handler runs inside the signal, so the profile listing both nodes is back on disk before
    // the deletion reaches the secrets. Both positions were deleted, yet both secrets must stay.
    test::waitFor(model->deleteNodes({0, 1}));
    EXPECT_EQ(secretOf(kept.id), "kept-secret");
    EXPECT_EQ(secretOf(gone.id), "gone-secret");

    // The model's next change builds on that profile, and shows it.
    QObject::disconnect(model.get(), &AppModel::snapshotChanged, nullptr, nullptr);
    // The handler had to be disconnected first: it would otherwise answer this change by storing
    // the profile without a selection, and the selectedID check below would fail.
    test::waitFor(model->select(kept));
    EXPECT_EQ(model->snapshot().nodes.size(), 2u);
    EXPECT_EQ(stored().nodes.size(), 2u);
    EXPECT_EQ(stored().selectedID, kept.id);
}

}  // namespace
}  // namespace tavorin::testing
