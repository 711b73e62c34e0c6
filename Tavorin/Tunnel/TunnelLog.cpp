#include "Tunnel/TunnelLog.h"

namespace tavorin {

Q_LOGGING_CATEGORY(tunnelLog, "tavorin.tunnel")

}  // namespace tavorin
