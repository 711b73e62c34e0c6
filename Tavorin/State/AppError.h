#pragma once
// The application model's own refusals, each with a fixed message.
#include <exception>
#include <string>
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

// The text shown for a failed operation: a named error's own message; any other error (a
// failure of the file system or of a writer, say) reads as `general`.
std::string describe(const std::exception& error, const clientcore::Error& general);

}  // namespace tavorin
