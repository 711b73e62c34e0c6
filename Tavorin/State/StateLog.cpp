/*
 * Defines the log category once; the header only declares it.
 */
#include "State/StateLog.h"

namespace tavorin {

Q_LOGGING_CATEGORY(stateLog, "tavorin.state")

}  // namespace tavorin
