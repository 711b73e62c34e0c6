#pragma once
// The refusals of the roads without the window (shortcuts, tray): before the user ever
// connected from the window and read the privacy notice, and with no node or group selected.
#include <string_view>

#include "clientcore/Errors.h"

namespace tavorin {

class ShortcutError : public clientcore::Error {
   public:
    enum class Case { firstRun, noSelection };

    explicit ShortcutError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    static std::string_view messageKey(Case errorCase);

   private:
    Case case_;
};

}  // namespace tavorin
