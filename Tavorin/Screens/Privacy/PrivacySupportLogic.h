#pragma once
// The logic of the page "隐私与支持": the links to the managed service's public privacy and
// support pages (none in a build without the service), the shared statements, which follow
// the feature flags, and the support texts.
#include <QObject>
#include <QUrl>
#include <string>
#include <vector>

#include "Screens/Privacy/PrivacySections.h"

namespace tavorin {

class ClientFeatures;

class PrivacySupport final : public QObject {
    Q_OBJECT
   public:
    struct Link {
        std::string title;
        std::string identifier;
        QUrl url;
    };

    explicit PrivacySupport(ClientFeatures& features, QObject* parent = nullptr);

    // "Pellux 隐私政策" and "联系支持" on the service's host; empty without the service.
    static std::vector<Link> links();
    std::vector<PrivacySection> sections() const;
    // The two support texts; the closing note follows them on the page.
    static std::vector<std::string> supportTexts();
    static std::string supportNote();

   Q_SIGNALS:
    void changed();

   private:
    ClientFeatures& features_;
};

}  // namespace tavorin
