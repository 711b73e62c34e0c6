#pragma once
// The connection templates the managed service assigns to a personal account, read with the
// account's token through the same bounded, redirect-free exchange as the usage client.
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Async.h"
#include "State/UsageAccount.h"
#include "clientcore/ConnectionTemplate.h"
#include "clientcore/Errors.h"

namespace tavorin {

class EnterpriseTemplateError : public clientcore::Error {
   public:
    enum class Case { unsupported, unauthorized, invalidResponse, tooLarge, network };

    explicit EnterpriseTemplateError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    static std::string_view messageKey(Case errorCase);

    friend bool operator==(const EnterpriseTemplateError& a, const EnterpriseTemplateError& b) {
        return a.case_ == b.case_;
    }

   private:
    Case case_;
};

// An immutable value; each load runs on a connection of its own and keeps nothing afterwards.
class EnterpriseTemplateAPI {
   public:
    using Limits = PersonalAccountAPI::Limits;

    // `token` is a personal-account token from PersonalAccountAPI::token(address).
    explicit EnterpriseTemplateAPI(std::string token, Limits limits = {})
        : token_(std::move(token)), limits_(limits) {}

    // GET "/client/connection-templates"; the templates in the service's order. Throws
    // EnterpriseTemplateError (401 and 403 are `unauthorized`; never `unsupported` unless the
    // build has no managed service), or CancellationError once `cancel` fires: the transfer is
    // aborted at once.
    QCoro::Task<std::vector<clientcore::ConnectionTemplate>> load(CancellationToken cancel = {}) const;

   private:
    std::string token_;  // a secret: never in a log line or error text
    Limits limits_;
};

}  // namespace tavorin
