#pragma once
// The screens' fixed texts as Qt strings: the application's table looked up with the Chinese
// text as the key, values inserted in one pass.
#include <QString>
#include <initializer_list>
#include <string_view>

#include "Platform/AppMessages.h"

namespace tavorin {

inline QString screenText(std::string_view key, std::initializer_list<std::string_view> args = {}) {
    return QString::fromStdString(localized(key, args));
}

}  // namespace tavorin
