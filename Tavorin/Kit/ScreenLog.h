#pragma once
// The screens' log lines ("tavorin.screens"), for the editors, screens and the shell: what
// failed, never a secret, an address or an answer.
#include <QLoggingCategory>

namespace tavorin {

Q_DECLARE_LOGGING_CATEGORY(screenLog)

}  // namespace tavorin
