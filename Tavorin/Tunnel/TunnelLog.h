#pragma once
// The VPN controller's log lines ("tavorin.tunnel"): what failed, never a secret, an address
// or an answer.
#include <QLoggingCategory>

namespace tavorin {

Q_DECLARE_LOGGING_CATEGORY(tunnelLog)

}  // namespace tavorin
