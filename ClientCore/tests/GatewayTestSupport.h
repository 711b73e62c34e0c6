#pragma once
// Names the outcome of a call that may throw, so tables of cases can state it as text.
#include <string>

#include "clientcore/Errors.h"
#include "clientcore/support/Json.h"

namespace clientcore::testing {

inline std::string caseName(ClientCoreError::Case errorCase) {
    switch (errorCase) {
        case ClientCoreError::Case::invalidURL:
            return "invalidURL";
        case ClientCoreError::Case::unsupportedOptions:
            return "unsupportedOptions";
        case ClientCoreError::Case::invalidProfile:
            return "invalidProfile";
        case ClientCoreError::Case::invalidSettings:
            return "invalidSettings";
        case ClientCoreError::Case::invalidSnapshot:
            return "invalidSnapshot";
    }
    return "?";
}

// "ok", a ClientCoreError case name, or "json" for the JSON reader's error. Anything else
// propagates and fails the test.
template <class Call>
std::string outcomeOf(Call&& call) {
    try {
        call();
        return "ok";
    } catch (const ClientCoreError& error) {
        return caseName(error.errorCase());
    } catch (const json::JsonError&) {
        return "json";
    }
}

}  // namespace clientcore::testing
