#include "Platform/ErrorText.h"

#include "Platform/AppMessages.h"
#include "clientcore/Errors.h"

namespace tavorin {

std::string errorText(const std::exception& error) {
    if (const auto* known = dynamic_cast<const clientcore::Error*>(&error)) return known->message();
    return localized("操作失败，请重试。");
}

std::string currentErrorText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return localized("操作失败，请重试。");
    }
}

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
