#pragma once
// The data-handling statements both privacy views show: "设备与订阅" always, and while the
// managed services are on, its account statement and the sections on traffic metering and
// domain records.
#include <string>
#include <vector>

namespace tavorin {

struct PrivacySection {
    std::string title;
    std::vector<std::string> statements;
    friend bool operator==(const PrivacySection&, const PrivacySection&) = default;
};

std::vector<PrivacySection> privacySections(bool managedServices);

}  // namespace tavorin
