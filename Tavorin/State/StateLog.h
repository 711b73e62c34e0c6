#pragma once
// The application state's log lines ("tavorin.state"): what failed, never a secret, an
// address or an answer.
#include <QLoggingCategory>

namespace tavorin {

Q_DECLARE_LOGGING_CATEGORY(stateLog)

}  // namespace tavorin
