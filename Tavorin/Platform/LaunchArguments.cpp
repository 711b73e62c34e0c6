/*
 * Builds the argument list that the flag queries search. An override wins; without one, the list
 * comes from QCoreApplication once it exists and from the kernel's copy before that. Each call to
 * current() looks at these sources again and returns a copy, so a later override leaves lists
 * already handed out as they were.
 */
#include "Platform/LaunchArguments.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

namespace tavorin {
namespace {

std::mutex overrideMutex;
std::optional<LaunchArguments> overridden;

// Before a QCoreApplication exists the kernel's copy of argv is the only source.
std::vector<std::string> kernelArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Arguments end in a NUL each: a, NUL, NUL, b, NUL gives "a", "" and "b", and the last NUL
    // adds no fourth. An unreadable file gives an empty list.
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return arguments;
}

}  // namespace

LaunchArguments LaunchArguments::current() {
    {
        const std::lock_guard lock(overrideMutex);
        if (overridden) return *overridden;
    }
    if (QCoreApplication::instance() == nullptr) return LaunchArguments(kernelArguments());
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
    return LaunchArguments(std::move(arguments));
}

void LaunchArguments::setOverride(std::optional<LaunchArguments> arguments) {
    const std::lock_guard lock(overrideMutex);
    overridden = std::move(arguments);
}

bool LaunchArguments::contains(std::string_view argument) const {
    return std::find(arguments_.begin(), arguments_.end(), argument) != arguments_.end();
}

std::optional<std::string> LaunchArguments::tunnelServiceSocket() const {
    if (!uiTesting()) return std::nullopt;
    const auto flag = std::find(arguments_.begin(), arguments_.end(), tunnelServiceSocketFlag);
    // A flag in last place has no value after it and counts as absent.
    if (flag == arguments_.end() || std::next(flag) == arguments_.end()) return std::nullopt;
    return *std::next(flag);
}

}  // namespace tavorin
