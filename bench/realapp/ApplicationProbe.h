#pragma once
// What the driver reads of the running application from outside: the turns its main thread
// took (the preloaded turn logger's file), the processor time of that thread, and its memory.
#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace realapp {

// Nanoseconds on CLOCK_MONOTONIC, which the application's turn logger uses too.
std::int64_t monotonicNow();

struct Turn {
    std::int64_t start = 0;  // CLOCK_MONOTONIC, ns
    std::int64_t wall = 0;   // ns
    std::int64_t processor = 0;
};

class ApplicationProbe {
   public:
    ApplicationProbe(pid_t application, std::string turnLog);

    // Every turn logged so far (the file is read on from where the last call stopped).
    const std::vector<Turn>& turns();
    // The longest turn that started in [from, to].
    Turn longestTurn(std::int64_t from, std::int64_t to);
    // True while the main thread sleeps in poll or ppoll: no turn is running.
    bool mainThreadWaits() const;
    // "VmRSS" or "VmHWM" of the application, KiB.
    long memoryKiB(const std::string& field) const;
    bool running() const;

   private:
    pid_t application_;
    std::string logPath_;
    std::ifstream log_;
    std::string partial_;
    std::vector<Turn> turns_;
};

}  // namespace realapp
