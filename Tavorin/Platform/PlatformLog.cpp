/*
 * Defines the logging category once for all users of the header.
 */
#include "Platform/PlatformLog.h"

namespace tavorin {

Q_LOGGING_CATEGORY(platformLog, "tavorin.platform")

}  // namespace tavorin
