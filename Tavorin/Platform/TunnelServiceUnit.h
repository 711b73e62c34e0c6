#pragma once
// The tunnel service's systemd unit: enabled and started over the system bus, polkit deciding
// whether this user may (and asking when the call allows it).
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <string>

namespace tavorin {

inline constexpr const char* tunnelServiceUnitName = "tavorin-tunneld.service";

class TunnelServiceUnit {
   public:
    enum class Result {
        started,                // enabled, and the start job was queued
        authorizationRequired,  // polkit would ask the user; the call did not allow it
        denied,                 // refused, or the user dismissed the prompt
        failed,                 // no system bus, no such unit, or the start failed
    };

    virtual ~TunnelServiceUnit() = default;
    // `interactive`: polkit may show its prompt, and the call waits for the user's answer.
    virtual QCoro::Task<Result> enableAndStart(bool interactive) = 0;
};

// systemd's manager interface (EnableUnitFiles, then StartUnit) on the system bus.
class SystemdTunnelServiceUnit final : public TunnelServiceUnit {
   public:
    // The system bus; tests give a bus with a stand-in for systemd.
    explicit SystemdTunnelServiceUnit(QDBusConnection bus = QDBusConnection::systemBus())
        : bus_(std::move(bus)) {}
    QCoro::Task<Result> enableAndStart(bool interactive) override;

   private:
    QDBusConnection bus_;
};

}  // namespace tavorin
