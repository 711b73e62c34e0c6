#include "State/ConnectionTemplateClient.h"

#include <exception>
#include <optional>
#include <utility>

#include "Platform/AppMessages.h"
#include "Platform/HttpsTransfer.h"
#include "State/ManagedService.h"

namespace tavorin {

using Case = EnterpriseTemplateError::Case;

EnterpriseTemplateError::EnterpriseTemplateError(Case errorCase)
    : clientcore::Error(localized(messageKey(errorCase))), case_(errorCase) {}

std::string_view EnterpriseTemplateError::messageKey(Case errorCase) {
    switch (errorCase) {
        case Case::unsupported:
            return "请先添加有效的 Pellux 个人订阅，再读取配置模板。";
        case Case::unauthorized:
            return "订阅已失效或暂不可用，请确认账户状态。";
        case Case::invalidResponse:
            return "配置模板服务暂不可用或数据无效，请稍后刷新。";
        case Case::tooLarge:
            return "配置模板数据过大，已停止读取。";
        case Case::network:
            return "无法读取配置模板，请检查网络后刷新。";
    }
    return "配置模板服务暂不可用或数据无效，请稍后刷新。";
}

QCoro::Task<std::vector<clientcore::ConnectionTemplate>> EnterpriseTemplateAPI::load(
    CancellationToken cancel) const {
    // Taken before the first suspension: this value may be gone when the answer arrives.
    const Limits limits = limits_;
    std::optional<AccountRequest> built;
    try {
        // The usage client's request, carried over with its headers to the templates' address:
        // the account address it was made for is never contacted.
        built = PersonalAccountAPI(token_, limits).request(std::nullopt);
    } catch (const AccountError&) {
        throw EnterpriseTemplateError(Case::unsupported);  // the build has no managed service
    }
    const auto address = ManagedService::endpoint(ManagedService::connectionTemplatesPath);
    if (!address) throw EnterpriseTemplateError(Case::unsupported);
    built->request.setUrl(*address);

    QByteArray body;
    try {
        cancel.throwIfCancelled();
        auto running = PersonalAccountAPI::exchange(std::move(*built), limits, cancel, [](int status) {
            throw EnterpriseTemplateError(status == 401 || status == 403 ? Case::unauthorized
                                                                         : Case::invalidResponse);
        });
        body = co_await std::move(running);
    } catch (const CancellationError&) {
        throw;
    } catch (const EnterpriseTemplateError&) {
        throw;
    } catch (const TransferError& error) {
        if (cancel.isCancelled()) throw CancellationError();
        throw EnterpriseTemplateError(error.errorCase() == TransferError::Case::tooLarge ? Case::tooLarge
                                                                                         : Case::network);
    } catch (...) {
        if (cancel.isCancelled()) throw CancellationError();
        throw EnterpriseTemplateError(Case::network);
    }

    try {
        co_return clientcore::ConnectionTemplate::decodeResponse(
            std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    } catch (const std::exception&) {
        // Wrong keys, types, limits or a refused trial node: the list as a whole is unusable.
        throw EnterpriseTemplateError(Case::invalidResponse);
    }
}

}  // namespace tavorin
