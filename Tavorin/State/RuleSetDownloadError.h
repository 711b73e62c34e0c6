#pragma once
// One rule set of a download pass could not be fetched or prepared. Its message names the
// rule set and carries the description of the error that stopped it.
#include <string>

#include "clientcore/Errors.h"

namespace tavorin {

class RuleSetDownloadError : public clientcore::Error {
   public:
    RuleSetDownloadError(std::string name, std::string underlying);

    const std::string& name() const noexcept { return name_; }
    const std::string& underlying() const noexcept { return underlying_; }

    friend bool operator==(const RuleSetDownloadError& a, const RuleSetDownloadError& b) {
        return a.name_ == b.name_ && a.underlying_ == b.underlying_;
    }

   private:
    std::string name_;
    std::string underlying_;
};

}  // namespace tavorin
