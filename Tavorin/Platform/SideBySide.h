#pragma once
// Work cut into parts that run side by side: the first part on the calling thread, each other
// as a job of the worker pool (run on the calling thread too when no worker has taken it by
// the time it is waited for).
#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "Platform/PlatformLog.h"
#include "Platform/WorkerJob.h"

namespace tavorin {

// Threads for work that many processors share out: one per processor, 1 to `most`.
inline std::size_t threadsUpTo(std::size_t most) {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, most);
}

// The results of `work(part)` for each of `parts` parts, in order of the parts. Every part has
// ended before this returns or throws: the parts may use what the caller holds.
template <typename Work>
auto sideBySide(std::size_t parts, const Work& work) -> std::vector<decltype(work(std::size_t{}))> {
    using Result = decltype(work(std::size_t{}));
    std::vector<WorkerJob<Result>> others;
    others.reserve(parts > 0 ? parts - 1 : 0);
    for (std::size_t part = 1; part < parts; ++part) {
        auto one = [&work, part] { return work(part); };
        others.push_back(startOnWorker({platformLog, "a part of work side by side"}, std::move(one)));
    }
    std::vector<Result> results;
    results.reserve(parts);
    std::exception_ptr failure;
    try {
        if (parts > 0) results.push_back(work(0));
    } catch (...) {
        failure = std::current_exception();
    }
    for (const WorkerJob<Result>& other : others) {
        try {
            Result result = other.take();
            if (!failure) results.push_back(std::move(result));
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return results;
}

}  // namespace tavorin
