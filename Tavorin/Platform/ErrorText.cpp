#include "Platform/ErrorText.h"

#include <system_error>

#include "Platform/AppMessages.h"
#include "clientcore/Errors.h"
#include "clientcore/support/AtomicFile.h"

namespace tavorin {

std::string errorText(const std::exception& error) {
    if (const auto* known = dynamic_cast<const clientcore::Error*>(&error)) return known->message();
    // std::filesystem::filesystem_error too: the profile's and the rule sets' writes.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error);
        system && clientcore::files::isOutOfSpace(system->code()))
        return outOfSpaceText();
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

std::string outOfSpaceText() { return localized("磁盘空间不足，无法保存。请释放空间后重试。"); }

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
