#pragma once
// Downloads one document over HTTPS with a hard byte limit and a host-locked redirect policy,
// without cookies or cache. Used for subscription content and rule-set files. A subscription
// address is a secret: nothing here writes it anywhere, and no error carries it.
#include <QByteArray>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Async.h"
#include "Platform/HttpsTransfer.h"

namespace tavorin {

class SubscriptionFetcher {
   public:
    static constexpr std::int64_t subscriptionLimit = 2'097'152;
    static constexpr std::int64_t ruleSetLimit = 8'388'608;
    static constexpr std::string_view acceptHeader =
        "text/plain, application/yaml, text/yaml, application/octet-stream";
    static constexpr std::string_view userAgent = "Pellux/0.2";

    // `configuration` is where every download starts: the default 20 s idle and 30 s whole
    // limits and the system's TLS trust; tests shorten the limits and trust their own CA.
    explicit SubscriptionFetcher(std::int64_t maxBytes, TransferSettings configuration = {})
        : configuration(std::move(configuration)), maxBytes(maxBytes) {}

    // Downloads `url` (checked with validatedURL first) and returns the whole body. Throws
    // clientcore::SubscriptionError (invalidURL, network, redirect, invalidResponse, tooLarge)
    // or CancellationError when `token` is cancelled, at any point. The fetcher may be
    // destroyed while the download runs; the task keeps its own copy.
    QCoro::Task<QByteArray> fetch(std::string url, CancellationToken token = {}) const;

    // The rule for what counts as a subscription address. Returns the trimmed text itself
    // (stored addresses are compared as text) or throws SubscriptionError(invalidURL).
    static std::string validatedURL(std::string_view text);
    // True when a redirect from `origin` (a validated address) to `target` may be followed:
    // the target passes validatedURL, with the same lower-cased host and effective port.
    static bool allowsRedirect(std::string_view origin, std::string_view target);

    TransferSettings configuration;
    std::int64_t maxBytes;
};

}  // namespace tavorin
