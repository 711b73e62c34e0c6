#include "Wire/ChildStart.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tavorin::wire::childstart {

void resetSignals() noexcept {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    // SIGKILL and SIGSTOP cannot be changed, and the C library keeps two real-time signals for
    // itself: those calls fail harmlessly.
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void endWithParent(pid_t parent) noexcept {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
}

}  // namespace tavorin::wire::childstart
