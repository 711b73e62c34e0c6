#pragma once
// The tunnel's answers to the application's provider messages, from the engine's control API
// and the tunnel's own checks. A request that is none of the known forms gets no data.
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ConnectionRecords.h"
#include "ConnectivityCheck.h"
#include "ControlApi.h"

namespace tavorin::tunnel {

class ProviderAnswers {
   public:
    struct Settings {
        CheckInbound checkInbound;
        CheckTarget checkTarget;
        bool gateway = false;
        // The current time, seconds since 2001 (the connections' closing times).
        std::function<double()> now;
    };

    ProviderAnswers(ControlApi& api, Settings settings);

    // The reply datum, or absent for no data.
    QCoro::Task<std::optional<std::string>> answer(std::string request);

   private:
    QCoro::Task<std::string> stats();
    QCoro::Task<std::string> connectivity();
    QCoro::Task<std::string> urlTest();
    QCoro::Task<std::string> selectOutbound(const std::string& outbound);
    QCoro::Task<std::string> enterpriseStatus();

    ControlApi& api_;
    Settings settings_;
    ConnectionRecords records_;
};

}  // namespace tavorin::tunnel
