/*
 * Defines the logging category that the header declares for its users.
 */
#include "Kit/ScreenLog.h"

namespace tavorin {

Q_LOGGING_CATEGORY(screenLog, "tavorin.screens")

}  // namespace tavorin
