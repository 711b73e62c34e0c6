#pragma once
// What an import call ended with: success, or the case of the ClientCoreError it threw. Any
// other exception escapes and fails the test.
#include <functional>
#include <optional>

#include "clientcore/Errors.h"

namespace clientcore::testing {

inline std::optional<ClientCoreError::Case> importOutcome(const std::function<void()>& call) {
    try {
        call();
        return std::nullopt;
    } catch (const ClientCoreError& error) {
        return error.errorCase();
    }
}

}  // namespace clientcore::testing
