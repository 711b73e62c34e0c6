/*
 * Works out the notice's sections and footnote from the managed-services flag on every call and
 * keeps no copy, so a listener to changed() has to ask for both again.
 */
#include "Screens/Privacy/PrivacyDisclosureLogic.h"

#include "Platform/AppMessages.h"
#include "State/ClientFeatures.h"

namespace tavorin {

PrivacyNotice::PrivacyNotice(ClientFeatures& features, std::function<void()> accept, Preferences& defaults,
                             QObject* parent)
    : QObject(parent), features_(features), accept_(std::move(accept)), defaults_(defaults) {
    connect(&features, &ClientFeatures::managedServicesChanged, this, &PrivacyNotice::changed);
}

std::vector<PrivacySection> PrivacyNotice::sections() const {
    return privacySections(features_.managedServices());
}

std::optional<std::string> PrivacyNotice::footnote() const {
    if (!features_.managedServices()) return std::nullopt;
    return localized("确认阅读不会开启域名记录。域名授权需在每个官方订阅的“账户与用量”中单独操作。");
}

void PrivacyNotice::accept() {
    // The version is written first, so a callback that reads the preference finds 1. An empty
    // callback is skipped.
    defaults_.setInteger(preferencekeys::privacyVersion, version);
    if (accept_) accept_();
}

}  // namespace tavorin
