#pragma once
// A file descriptor with one owner, closed when the owner goes, so that every early return
// and every exception path closes it too.
#include <unistd.h>

namespace clientcore {

class UniqueFd {
   public:
    // Takes ownership of `fd`; a negative value holds nothing.
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }

   private:
    int fd_;
};

}  // namespace clientcore
