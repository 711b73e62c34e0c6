#pragma once
// The process's launch arguments. They only take effect for automated UI testing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavorin {

class LaunchArguments {
   public:
    static constexpr std::string_view uiTestingFlag = "--ui-testing";
    static constexpr std::string_view resetTestDataFlag = "--reset-test-data";
    static constexpr std::string_view showAuthFlag = "--show-auth";
    static constexpr std::string_view managedServicesFlag = "--managed-services";
    static constexpr std::string_view noSubscriptionsFlag = "--no-subscriptions";
    // Followed by a socket path: a tunnel service of this user's own listens there.
    static constexpr std::string_view tunnelServiceSocketFlag = "--tunnel-service-socket";

    LaunchArguments() = default;
    explicit LaunchArguments(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    // The override when one is set, else the arguments this process was started with.
    static LaunchArguments current();
    // For tests: makes current() return `arguments` (nullopt: the process's own again).
    static void setOverride(std::optional<LaunchArguments> arguments);

    // Whole-element match, as the arguments are flags.
    bool contains(std::string_view argument) const;
    const std::vector<std::string>& all() const { return arguments_; }

    bool uiTesting() const { return contains(uiTestingFlag); }
    // The test-data reset runs only under UI testing.
    bool resetsTestData() const { return uiTesting() && contains(resetTestDataFlag); }
    // The test tunnel service's socket, only under UI testing.
    std::optional<std::string> tunnelServiceSocket() const;

   private:
    std::vector<std::string> arguments_;
};

}  // namespace tavorin
