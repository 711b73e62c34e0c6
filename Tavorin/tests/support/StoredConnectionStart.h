#pragma once
// What the roads without a model hand the controller: the stored profile of the shared
// directory and its secrets option, read together; a failure to make the option is thrown.
#include "State/Credentials.h"

namespace tavorin::test {

inline ConnectionStart storedStart() {
    Credentials::StoredStart stored =
        Credentials::openShared()->readForConnecting([](const clientcore::ProfileSnapshot&) {});
    if (stored.unreadable) std::rethrow_exception(stored.unreadable);
    return std::move(stored.start);
}

}  // namespace tavorin::test
