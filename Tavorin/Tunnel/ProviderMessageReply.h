#pragma once
// The one-shot box of one provider message: the reply, the wait's end and a refused send all
// resolve it, from any thread; the first one delivers the outcome and the others find nothing.
#include <QByteArray>
#include <functional>
#include <mutex>
#include <optional>

namespace tavorin {

class ProviderMessageReply {
   public:
    using Continuation = std::function<void(std::optional<QByteArray>)>;

    explicit ProviderMessageReply(Continuation continuation) : continuation_(std::move(continuation)) {}

    void resolve(std::optional<QByteArray> value) {
        Continuation taken;
        {
            std::lock_guard<std::mutex> guard(lock_);
            taken = std::move(continuation_);
            continuation_ = nullptr;
        }
        if (taken) taken(std::move(value));
    }

   private:
    std::mutex lock_;
    Continuation continuation_;
};

// Runs `work` on the main thread: at once when called there, else from its event loop.
void runOnMainThread(std::function<void()> work);
// A reply handler that hands the reply to `outcome` on the main thread.
ProviderMessageReply::Continuation onMainThread(ProviderMessageReply::Continuation outcome);

}  // namespace tavorin
