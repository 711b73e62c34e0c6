#pragma once
// The platform layer's logging category, "tavorin.platform".
#include <QLoggingCategory>

namespace tavorin {

Q_DECLARE_LOGGING_CATEGORY(platformLog)

}  // namespace tavorin
