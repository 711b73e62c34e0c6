#pragma once
// The form both privacy views draw into: made afresh by the view's fill whenever what it
// shows changes (a feature flag), so sections come and go at once.
#include <QWidget>
#include <functional>
#include <vector>

#include "Screens/Privacy/PrivacySections.h"

namespace tavorin {

class GlassForm;

class PrivacySectionsForm final : public QWidget {
    Q_OBJECT
   public:
    using Fill = std::function<void(GlassForm&)>;

    explicit PrivacySectionsForm(Fill fill, QWidget* parent = nullptr);

    void rebuild();
    GlassForm& form() const { return *form_; }

    // One section per entry, one plain text row per statement ("privacyStatement").
    static void addSections(GlassForm& form, const std::vector<PrivacySection>& sections);

   private:
    Fill fill_;
    GlassForm* form_ = nullptr;
};

}  // namespace tavorin
