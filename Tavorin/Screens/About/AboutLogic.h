#pragma once
// The logic of the about tab "我的": the version text, the interface language's name, the
// feature rows (the fifth follows the subscription feature) and the licence note.
#include <QObject>
#include <QUrl>
#include <string>
#include <string_view>
#include <vector>

namespace tavorin {

class ClientFeatures;

class AboutLogic final : public QObject {
    Q_OBJECT
   public:
    struct FeatureRow {
        std::string title;
        std::string systemImage;
        std::string detail;
        friend bool operator==(const FeatureRow&, const FeatureRow&) = default;
    };

    explicit AboutLogic(ClientFeatures& features, QObject* parent = nullptr);

    // "<short> (<build>)", each part "–" when empty.
    static std::string version(std::string_view shortVersion, std::string_view build);
    // This build's.
    static std::string version();
    // The interface language follows the locale the core reads: "en" when that is English,
    // else "zh-Hans"; named in `displayLocale` (ICU's default when empty), or the identifier
    // itself when ICU has no name for it.
    static std::string languageName(std::string_view identifier, std::string_view displayLocale = {});
    static std::string currentLanguage();
    std::vector<FeatureRow> featureRows() const;
    static std::string licenceNote();
    static QUrl engineSource();

   Q_SIGNALS:
    void featureRowsChanged();

   private:
    ClientFeatures& features_;
};

}  // namespace tavorin
