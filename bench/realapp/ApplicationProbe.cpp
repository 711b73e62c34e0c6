/*
 * Follows another process from outside, through its turn log and /proc. The log is read
 * incrementally into a growing list, which longestTurn refreshes before searching, while the /proc
 * readings are taken anew at each call.
 */
#include "ApplicationProbe.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>

#include <sstream>

namespace realapp {

std::int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

ApplicationProbe::ApplicationProbe(pid_t application, std::string turnLog)
    : application_(application), logPath_(std::move(turnLog)) {}

const std::vector<Turn>& ApplicationProbe::turns() {
    // The application makes the file at its first turn.
    if (!log_.is_open()) log_.open(logPath_);
    if (!log_.is_open()) return turns_;
    log_.clear();
    char buffer[4096];
    while (log_.read(buffer, sizeof buffer) || log_.gcount() > 0) {
        partial_.append(buffer, static_cast<std::size_t>(log_.gcount()));
        if (log_.eof()) break;
    }
    // Reaching the end leaves eofbit and failbit set, and with them later calls would read
    // nothing.
    log_.clear();
    std::size_t begin = 0;
    for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', begin)) {
        std::istringstream line(partial_.substr(begin, end - begin));
        Turn turn;
        if (line >> turn.start >> turn.wall >> turn.processor) turns_.push_back(turn);
        begin = end + 1;
    }
    // An unfinished last line waits for its rest: "10 20 5\n30 4" gives one turn and keeps "30 4".
    partial_.erase(0, begin);
    return turns_;
}

Turn ApplicationProbe::longestTurn(std::int64_t from, std::int64_t to) {
    // With no match the zero turn is returned; equal walls keep the earlier one.
    Turn longest;
    for (const Turn& turn : turns())
        if (turn.start >= from && turn.start <= to && turn.wall > longest.wall) longest = turn;
    return longest;
}

bool ApplicationProbe::mainThreadWaits() const {
    std::ifstream call("/proc/" + std::to_string(application_) + "/task/" + std::to_string(application_) +
                       "/syscall");
    // A thread that is not blocked reads "running", which yields no number, so the answer is
    // false.
    long number = -1;
    call >> number;
    return number == SYS_poll || number == SYS_ppoll;
}

long ApplicationProbe::memoryKiB(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(application_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon excludes longer field names; stol skips the padding and stops before "kB".
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

bool ApplicationProbe::running() const { return ::kill(application_, 0) == 0; }

}  // namespace realapp
