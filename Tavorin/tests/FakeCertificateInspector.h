#pragma once
// An inspector the test answers by hand: each call waits until the test succeeds or fails it,
// even after its token was cancelled, so late results can be delivered on purpose.
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "Editors/Gateway/EnterpriseCertificateSectionLogic.h"

namespace tavorin::test {

class FakeCertificateInspector {
   public:
    struct Call {
        clientcore::EnterpriseGateway gateway;
        CancellationToken token;
        std::coroutine_handle<> waiting{};
        std::optional<EnterpriseCertificateInspection> result{};
        std::exception_ptr failure{};
    };

    EnterpriseCertificateSection::Inspect inspect() {
        return [this](clientcore::EnterpriseGateway gateway, CancellationToken token) {
            return run(std::move(gateway), std::move(token));
        };
    }

    void succeed(std::size_t index, EnterpriseCertificateInspection result) {
        calls.at(index)->result = std::move(result);
        calls.at(index)->waiting.resume();
    }
    void fail(std::size_t index, std::exception_ptr failure) {
        calls.at(index)->failure = std::move(failure);
        calls.at(index)->waiting.resume();
    }

    // Ends every call still waiting with the cancellation, so no task is left behind.
    void endWaiting() {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (!calls[i]->result && !calls[i]->failure)
                fail(i, std::make_exception_ptr(CancellationError()));
    }

    std::vector<std::shared_ptr<Call>> calls;

   private:
    struct Wait {
        Call* call;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { call->waiting = waiting; }
        void await_resume() const noexcept {}
    };

    QCoro::Task<EnterpriseCertificateInspection> run(clientcore::EnterpriseGateway gateway,
                                                     CancellationToken token) {
        const auto call = std::make_shared<Call>(Call{std::move(gateway), std::move(token)});
        calls.push_back(call);
        co_await Wait{call.get()};
        if (call->failure) std::rethrow_exception(call->failure);
        co_return *call->result;
    }
};

// A record for `host` with recognisable figures.
inline EnterpriseCertificateInspection fakeInspection(const std::string& host, bool trusted,
                                                      char digit = 'a') {
    return {clientcore::EnterpriseGateway::parse(host), "<b>VPN</b> gateway", std::string(64, digit),
            "sha256:" + std::string(64, digit), trusted};
}

}  // namespace tavorin::test
