// Routing settings, the rule-set files they still lack, and the readiness check that runs
// before every connection.
#include <filesystem>
#include <set>
#include <system_error>

#include "Platform/AppMessages.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/RuleSetFiles.h"
#include "clientcore/RuleText.h"
#include "clientcore/Validation.h"

namespace tavorin {

namespace fs = std::filesystem;
using clientcore::ClientSettings;
using clientcore::RouteRule;

namespace {

constexpr std::string_view ruleSetFolder = "RuleSets";
constexpr std::int64_t checkMixedPort = 2080;

// The rule-set folder, or none when the shared directory is unavailable.
std::optional<fs::path> ruleSetDirectory() {
    try {
        return SharedStorage::directory() / std::string(ruleSetFolder);
    } catch (const StorageError&) {
        return std::nullopt;
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

}  // namespace

void AppModel::saveSettings(const ClientSettings& settings) {
    finishLoading();
    clientcore::validated(settings);
    clientcore::ProfileSnapshot copy = snapshot();
    copy.settings = settings;
    persist(std::move(copy), RunningRefresh::cancel);
    SharedStorage::record(localized("已保存规则与 DNS 配置"));
}

std::vector<RouteRule> AppModel::missingRuleSets(const std::optional<ClientSettings>& settings) const {
    const ClientSettings& chosen = settings ? *settings : snapshot().settings;
    if (chosen.mode != clientcore::RoutingMode::rule) return {};
    const std::optional<fs::path> folder = ruleSetDirectory();
    if (!folder) return {};
    std::vector<RouteRule> missing;
    std::set<std::string> seen;
    for (const RouteRule& rule : chosen.rules) {
        if (!clientcore::RuleSetFiles::needsFile(rule)) continue;
        std::string name = clientcore::RuleSetFiles::fileName(rule);
        if (!seen.insert(name).second) continue;
        std::error_code error;
        // A link whose target is gone is as missing as no file: the engine cannot read it.
        if (!fs::exists(*folder / name, error)) missing.push_back(rule);
    }
    return missing;
}

void AppModel::validateConnection() {
    finishLoading();
    if (updatingSubscriptionID_)
        throw clientcore::SubscriptionError(clientcore::SubscriptionError::Case::staleUpdate);
    if (!hasSelection()) throw AppError(AppError::Case::noNode);
    if (!snapshot().selectedNode()) {
        if (const std::optional<clientcore::ProxyGroup> group = snapshot().selectedGroup();
            group && snapshot().members(*group).empty())
            throw AppError(AppError::Case::emptyGroup);
    }
    if (const std::vector<RouteRule> missing = missingRuleSets(); !missing.empty()) {
        const RouteRule& first = missing.front();
        throw clientcore::RuleSetError::missing(std::string(clientcore::RuleText::name(first.kind)) + "," +
                                                first.value);
    }
    // A dry build: the document holds secrets and is dropped at once.
    (void)clientcore::ConfigBuilder::build(
        snapshot(), [](const clientcore::Uuid& id) { return SharedStorage::secret(id); },
        [](const clientcore::Uuid& id) { return SharedStorage::pluginSecret(id); }, true, checkMixedPort,
        ruleSetDirectory());
}

}  // namespace tavorin
