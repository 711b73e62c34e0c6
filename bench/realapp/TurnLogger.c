// Preloaded into the real application (LD_PRELOAD): on the main thread only, the time from each
// return of poll or ppoll (the event loop waking) to its next call (the loop asking to sleep
// again) is one turn of the event loop. Every turn of at least a millisecond is appended to the
// file named by TAVORIN_TURN_LOG as "start duration processor" in nanoseconds: the start on
// CLOCK_MONOTONIC (which a driver in another process shares), the wall time, and the main
// thread's processor time over the turn (its work without the time a loaded machine left it
// waiting). A turn that calls processEvents itself shows as more than one. Only the process
// of the program "tavorin" logs (a launcher before it, such as env, passes the preload on),
// and the processes it starts are not preloaded.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

typedef int (*PollFunction)(struct pollfd*, nfds_t, int);
typedef int (*PpollFunction)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);

static const long long minimumTurnNs = 1000000;

static pid_t mainThread;
static int logFile = -1;
static PollFunction realPoll;
static PpollFunction realPpoll;
static int woken;  // the main thread has returned from a wait at least once
static long long wokenWall;
static long long wokenProcessor;

// dlsym gives an object pointer; POSIX lets it hold a function's address.
static void lookUp(const char* name, void* function, size_t size) {
    void* symbol = dlsym(RTLD_NEXT, name);
    memcpy(function, &symbol, size);
}

static long long now(clockid_t clock) {
    struct timespec time;
    clock_gettime(clock, &time);
    return (long long)time.tv_sec * 1000000000LL + time.tv_nsec;
}

static int onMainThread(void) {
    static __thread int known = -1;
    if (known < 0) known = (pid_t)syscall(SYS_gettid) == mainThread;
    return known;
}

__attribute__((constructor)) static void startLogging(void) {
    mainThread = getpid();
    lookUp("poll", &realPoll, sizeof realPoll);
    lookUp("ppoll", &realPpoll, sizeof realPpoll);
    if (strcmp(program_invocation_short_name, "tavorin") != 0) return;
    const char* path = getenv("TAVORIN_TURN_LOG");
    if (path != NULL) logFile = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    unsetenv("LD_PRELOAD");
    unsetenv("TAVORIN_TURN_LOG");
}

static void beforeWait(void) {
    if (!onMainThread() || !woken || logFile < 0) return;
    const long long wall = now(CLOCK_MONOTONIC) - wokenWall;
    if (wall < minimumTurnNs) return;
    const long long processor = now(CLOCK_THREAD_CPUTIME_ID) - wokenProcessor;
    char line[96];
    const int length = snprintf(line, sizeof line, "%lld %lld %lld\n", wokenWall, wall, processor);
    if (length > 0 && write(logFile, line, (size_t)length) < 0) {
        // Nothing to tell it to: the turn is lost, the application goes on.
    }
}

static void afterWait(void) {
    if (!onMainThread()) return;
    woken = 1;
    wokenWall = now(CLOCK_MONOTONIC);
    wokenProcessor = now(CLOCK_THREAD_CPUTIME_ID);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    if (realPoll == NULL) lookUp("poll", &realPoll, sizeof realPoll);
    beforeWait();
    const int result = realPoll(fds, count, timeout);
    afterWait();
    return result;
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
    if (realPpoll == NULL) lookUp("ppoll", &realPpoll, sizeof realPpoll);
    beforeWait();
    const int result = realPpoll(fds, count, timeout, mask);
    afterWait();
    return result;
}
