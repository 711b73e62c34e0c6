#pragma once
// Reading a file the user chose. Only a regular file is read (a FIFO, a device or a /proc
// file reports no usable size and could be read without end), and never more than the limit
// plus one byte. Blocking: screens call it off the main thread.
#include <QByteArray>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace tavorin {

// The whole file, or nothing when it is not a regular file, holds more than `limit` bytes
// or cannot be read.
std::optional<QByteArray> readChosenFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace tavorin
