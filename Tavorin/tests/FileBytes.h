#pragma once
// A file's bytes as the suites compare them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavorin {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace tavorin
