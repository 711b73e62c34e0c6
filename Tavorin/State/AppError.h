#pragma once
// The application model's own refusals, each with a fixed message.
#include <string_view>

#include "clientcore/Errors.h"

namespace tavorin {

class AppError : public clientcore::Error {
   public:
    enum class Case { noNode, activeVPN, emptyGroup };

    explicit AppError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    static std::string_view messageKey(Case errorCase);

    friend bool operator==(const AppError& a, const AppError& b) { return a.case_ == b.case_; }

   private:
    Case case_;
};

}  // namespace tavorin
