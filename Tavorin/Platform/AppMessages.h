#pragma once
// The application's own message table (Tavorin/resources/strings.json, compiled in): the
// Chinese text is the key.
#include <initializer_list>
#include <string>
#include <string_view>

#include "clientcore/support/Messages.h"

namespace tavorin {

const clientcore::MessageTable& appMessageTable();

// The language the application's texts show in: the current one where the table translates
// into it, else Chinese (the keys), as "zh_CN".
std::string interfaceLanguage();

// Looks `key` up for the current language and substitutes "%@"/"%lld" in one pass.
std::string localized(std::string_view key, std::initializer_list<std::string_view> args = {});

// The refusal of a connection without a selected node, by the model and by the shortcuts alike.
inline constexpr std::string_view noSelectedNodeKey = "请先导入并选择节点。";

}  // namespace tavorin
