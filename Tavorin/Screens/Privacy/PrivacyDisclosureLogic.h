#pragma once
// The logic of the privacy notice before the first connection: its sections and managed
// footnote, which follow the feature flags, and the accept, which stores notice version 1
// under "pelluxPrivacyVersion" and then runs the window's accept action. Declining stores
// nothing.
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Preferences.h"
#include "Screens/Privacy/PrivacySections.h"

namespace tavorin {

class ClientFeatures;

class PrivacyNotice final : public QObject {
    Q_OBJECT
   public:
    // The one notice version there is.
    static constexpr std::int64_t version = 1;

    PrivacyNotice(ClientFeatures& features, std::function<void()> accept,
                  Preferences& defaults = Preferences::standard(), QObject* parent = nullptr);

    std::vector<PrivacySection> sections() const;
    // Only with the managed services on.
    std::optional<std::string> footnote() const;

    // "我已了解，继续连接": the write, then the window's action. The sheet closes after both,
    // so the window sees the acceptance when it learns that the sheet closed.
    void accept();

   Q_SIGNALS:
    void changed();

   private:
    ClientFeatures& features_;
    std::function<void()> accept_;
    Preferences& defaults_;
};

}  // namespace tavorin
