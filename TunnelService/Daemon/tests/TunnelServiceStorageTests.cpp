// The service's own state on a disk without room: a save is refused with the reason, nothing
// is kept that was not written, and the same save goes through once there is room.
#include <filesystem>

#include "ServiceFixture.h"
#include "support/FullDisk.h"
#include "support/TestNamespace.h"

namespace tavorin::daemon::test {
namespace {

class TunnelServiceStorageTests : public ServiceFixture {};

TEST_F(TunnelServiceStorageTests, ASaveThatFindsNoRoomSaysWhyAndGoesThroughOnceThereIsRoom) {
    PELLUX_IN_TEST_NAMESPACE();
    tavorin::test::FullDisk disk(root + "/state");
    settings.stateDirectory = disk.path().string();
    startService();
    auto client = makeClient();
    auto configuration = client->makeConfiguration();
    configuration->localizedDescription = "Pellux VPN";
    configuration->isEnabled = true;
    disk.fill();
    try {
        finish(client->save(configuration));
        ADD_FAILURE() << "saved on a full disk";
    } catch (const TunnelSystemError& error) {
        EXPECT_EQ(error.errorCase(), TunnelSystemError::Case::outOfSpace);
        EXPECT_EQ(std::string(error.message()), "磁盘空间不足，无法保存。请释放空间后重试。");
    }
    EXPECT_TRUE(finish(client->loadAll()).empty());

    disk.release();
    finish(client->save(configuration));
    service.reset();
    startService();
    EXPECT_EQ(finish(makeClient()->loadAll()).size(), 1u);
}

}  // namespace
}  // namespace tavorin::daemon::test
