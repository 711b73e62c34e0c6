#include "State/RuleSetDownloadError.h"

#include <utility>

#include "Platform/AppMessages.h"

namespace tavorin {

// Rule set download error: rule set name, underlying error.
RuleSetDownloadError::RuleSetDownloadError(std::string name, std::string underlying)
    : clientcore::Error(localized("%@：%@", {name, underlying})),
      name_(std::move(name)),
      underlying_(std::move(underlying)) {}

}  // namespace tavorin
