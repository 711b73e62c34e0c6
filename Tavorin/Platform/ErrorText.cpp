/*
 * Chooses text for a caught exception by its dynamic type: a clientcore error gives its own
 * message, a full-disk system error the out-of-space text, anything else one general sentence. The
 * current-exception variants rethrow to recover that type.
 */
#include "Platform/ErrorText.h"

#include <system_error>

#include "Platform/AppMessages.h"
#include "clientcore/Errors.h"
#include "clientcore/support/AtomicFile.h"

namespace tavorin {

std::string errorText(const std::exception& error) {
    if (const auto* known = dynamic_cast<const clientcore::Error*>(&error)) return known->message();
    if (foundNoRoom(error)) return outOfSpaceText();
    return localized("操作失败，请重试。");
}

bool foundNoRoom(const std::exception& error) {
    // std::filesystem::filesystem_error too: the profile's and the rule sets' writes.
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    return system != nullptr && clientcore::files::isOutOfSpace(system->code());
}

std::string currentErrorText() {
    try {
        // With no exception being handled, a bare throw calls std::terminate, so neither handler
        // below would run.
        throw;
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return localized("操作失败，请重试。");
    }
}

std::string outOfSpaceText() { return localized(outOfSpaceKey); }

std::string currentErrorLogText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace tavorin
