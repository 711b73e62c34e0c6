#include "clientcore/support/Uuid.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace clientcore {
namespace {

constexpr std::size_t hyphenPositions[] = {8, 13, 18, 23};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void fillRandom(std::uint8_t* bytes, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled == size) return;
    // The kernel call is missing (very old kernel or a sandbox): the library's device source.
    std::random_device device;
    for (std::size_t i = filled; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(device());
}

// Counts forks: a child must not hand out the identifiers its parent's buffers still hold.
std::atomic<std::uint64_t> forkGeneration{0};

void noteFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

// Kernel randomness fetched for many identifiers at once: one system call per identifier
// would cost more than everything else an import does for a link. Each thread draws from
// its own buffer, so no two callers ever get the same bytes.
class RandomBuffer {
   public:
    void take(std::array<std::uint8_t, 16>& out) {
        const std::uint64_t generation = forkGeneration.load(std::memory_order_relaxed);
        if (used_ == bytes_.size() || generation != generation_) {
            fillRandom(bytes_.data(), bytes_.size());
            used_ = 0;
            generation_ = generation;
        }
        std::memcpy(out.data(), bytes_.data() + used_, out.size());
        used_ += out.size();
    }

   private:
    std::array<std::uint8_t, 256> bytes_{};
    std::size_t used_ = bytes_.size();
    std::uint64_t generation_ = 0;
};

void randomBytes(std::array<std::uint8_t, 16>& out) {
    static const bool forksNoted = [] { return pthread_atfork(nullptr, nullptr, noteFork) == 0; }();
    thread_local RandomBuffer buffer;
    if (!forksNoted) {
        fillRandom(out.data(), out.size());
        return;
    }
    buffer.take(out);
}

std::string format(const std::array<std::uint8_t, 16>& bytes, const char* digits) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace

Uuid Uuid::random() {
    Uuid id;
    randomBytes(id.bytes);
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    for (const std::size_t position : hyphenPositions)
        if (text[position] != '-') return std::nullopt;
    Uuid id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        const int high = hexValue(text[i]);
        const int low = hexValue(text[++i]);
        if (high < 0 || low < 0) return std::nullopt;
        id.bytes[byte++] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return id;
}

std::string Uuid::text() const { return format(bytes, "0123456789ABCDEF"); }

std::string Uuid::lowerText() const { return format(bytes, "0123456789abcdef"); }

}  // namespace clientcore
