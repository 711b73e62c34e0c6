#pragma once
// A subscription download the test steers: each call takes the next scripted answer; a held
// answer waits until the test releases it (or, like the real downloader, until its token is
// cancelled, which it notices on a later turn of the event loop).
#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "State/AppModel.h"
#include "clientcore/Errors.h"

namespace tavorin::testing {

class FakeSubscriptionFetch {
   public:
    struct Answer {
        QByteArray bytes;
        std::optional<clientcore::SubscriptionError::Case> failure;
        bool held = false;
        // False: delivers its bytes even after a cancel, as a download finishing at that
        // moment would.
        bool obeysCancel = true;
    };

    struct Call {
        std::string url;
        CancellationToken token;
    };

    static Answer content(std::string text) {
        return {QByteArray::fromStdString(text), std::nullopt, false, true};
    }
    static Answer heldContent(std::string text, bool obeysCancel = true) {
        return {QByteArray::fromStdString(text), std::nullopt, true, obeysCancel};
    }
    static Answer failing(clientcore::SubscriptionError::Case failure) { return {{}, failure, false, true}; }

    AppModel::FetchOperation operation() {
        return [this](std::string url, CancellationToken token) {
            return run(this, std::move(url), std::move(token));
        };
    }

    // Lets the held download of call `index` finish.
    void release(std::size_t index) { gates.at(index)->open(); }

    std::deque<Answer> answers;  // an empty script answers with no bytes
    std::vector<Call> calls;

   private:
    class Gate {
       public:
        void open() {
            opened_ = true;
            if (auto waiting = std::exchange(waiting_, {})) waiting.resume();
        }
        // Awaiting may copy the awaiter, so it only refers to the gate.
        auto wait() {
            struct Awaiter {
                Gate& gate;
                bool await_ready() const noexcept { return gate.opened_; }
                void await_suspend(std::coroutine_handle<> waiting) noexcept { gate.waiting_ = waiting; }
                void await_resume() const noexcept {}
            };
            return Awaiter{*this};
        }

       private:
        bool opened_ = false;
        std::coroutine_handle<> waiting_;
    };

    static QCoro::Task<QByteArray> run(FakeSubscriptionFetch* fake, std::string url,
                                       CancellationToken token) {
        Answer answer;
        if (!fake->answers.empty()) {
            answer = std::move(fake->answers.front());
            fake->answers.pop_front();
        }
        fake->calls.push_back({std::move(url), token});
        auto gate = std::make_shared<Gate>();
        fake->gates.push_back(gate);
        if (answer.held) {
            CancellationObservation observation;
            if (answer.obeysCancel) {
                observation = token.onCancel([gate] {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [gate] { gate->open(); }, Qt::QueuedConnection);
                });
            }
            co_await gate->wait();
        }
        if (answer.obeysCancel) token.throwIfCancelled();
        if (answer.failure) throw clientcore::SubscriptionError(*answer.failure);
        co_return answer.bytes;
    }

    std::vector<std::shared_ptr<Gate>> gates;
};

}  // namespace tavorin::testing
