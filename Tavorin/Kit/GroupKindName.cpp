/*
 * Maps a group kind to its localized label, with an empty string for a value that matches neither
 * case.
 */
#include "Kit/GroupKindName.h"

#include "Platform/AppMessages.h"

namespace tavorin {

std::string groupKindDisplayName(clientcore::GroupKind kind) {
    switch (kind) {
        case clientcore::GroupKind::select:
            return localized("手动选择");
        case clientcore::GroupKind::urltest:
            return localized("自动选择");
    }
    return {};
}

}  // namespace tavorin
