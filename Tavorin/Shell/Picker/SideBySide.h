#pragma once
// Work cut into parts that run side by side: the first part on the calling thread, each other
// on a thread of its own, or on the calling thread when no thread can be had.
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace tavorin {

// Threads for work that many processors share out: one per processor, 1 to `most`.
inline std::size_t threadsUpTo(std::size_t most) {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, most);
}

// The results of `work(part)` for each of `parts` parts, in order of the parts.
template <typename Work>
auto sideBySide(std::size_t parts, const Work& work) -> std::vector<decltype(work(std::size_t{}))> {
    using Result = decltype(work(std::size_t{}));
    std::vector<std::future<Result>> others;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            others.push_back(std::async(std::launch::async, work, part));
        } catch (const std::system_error& error) {
            // No thread to spare: this one does the part when it comes to it.
            qWarning("the node picker's work runs on fewer threads: %s", error.what());
            others.push_back(std::async(std::launch::deferred, work, part));
        }
    }
    std::vector<Result> results;
    results.reserve(parts);
    if (parts > 0) results.push_back(work(0));
    for (auto& other : others) results.push_back(other.get());
    return results;
}

}  // namespace tavorin
