#pragma once
// The label of a proxy group's kind: "手动选择" or "自动选择".
#include <string>

#include "clientcore/Models.h"

namespace tavorin {

std::string groupKindDisplayName(clientcore::GroupKind kind);

}  // namespace tavorin
