#pragma once
// A blocking client of the service socket without Qt, for forked test children (a child of a
// Qt process may use only plain calls) and for hand-made frames.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "Wire/Frame.h"
#include "Wire/Protocol.h"
#include "clientcore/support/Json.h"

namespace tavorin::daemon::test {

class RawClient {
   public:
    explicit RawClient(const std::string& socketPath) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool writeBytes(const std::string& bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const auto count = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
            if (count <= 0) return false;
            written += static_cast<std::size_t>(count);
        }
        return true;
    }

    bool send(const std::string& type, std::uint64_t requestID, const std::string& configID = {},
              std::optional<std::string> payload = std::nullopt) {
        return writeBytes(
            wire::encodeFrame({type, requestID, configID, payload.has_value()}, payload.value_or("")));
    }

    // The next frame, or absent on close, a broken frame or `timeoutMs` without one.
    std::optional<wire::Frame> next(int timeoutMs = 5000) {
        for (;;) {
            if (auto frame = decoder_.next()) return frame;
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, timeoutMs) <= 0) return std::nullopt;
            char buffer[65536];
            const auto count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) return std::nullopt;
            decoder_.append(std::string_view(buffer, static_cast<std::size_t>(count)));
        }
    }

    // Whether the service closed the connection (within `timeoutMs`).
    bool closedByPeer(int timeoutMs = 5000) {
        for (;;) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, timeoutMs) <= 0) return false;
            char buffer[4096];
            const auto count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) return true;
        }
    }

    void sendHello() {
        send(std::string(wire::frametypes::hello), 1, {},
             clientcore::json::dump(clientcore::json::Json{{"version", wire::protocolVersion}}));
    }

    // Blocks: only for a process other than the service's.
    bool hello() {
        sendHello();
        const auto reply = next();
        return reply && reply->header.type == wire::frametypes::reply;
    }

   private:
    int fd_ = -1;
    wire::FrameDecoder decoder_;
};

}  // namespace tavorin::daemon::test
