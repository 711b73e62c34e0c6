#pragma once
// What every process the service or the tunnel starts gets between fork and exec. Blocked
// signals and ignored dispositions survive exec: a child of a service that blocks SIGTERM for
// its signalfd would never see SIGTERM (nor its death signal) and outlive its parent.
// Only async-signal-safe calls: these run in the forked child.
#include <sys/types.h>

namespace tavorin::wire::childstart {

// An empty signal mask and the default disposition of every signal.
void resetSignals() noexcept;

// SIGTERM when the parent `parent` (the caller's getpid() before the fork) dies; a child whose
// parent died before this took effect exits at once.
void endWithParent(pid_t parent) noexcept;

}  // namespace tavorin::wire::childstart
