// Routing settings, the rule-set files they still lack, and the readiness check that runs
// before every connection.
#include <QPointer>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "Platform/AppMessages.h"
#include "Platform/WorkerJob.h"
#include "State/AppModel.h"
#include "State/SharedStorage.h"
#include "State/StateLog.h"
#include "clientcore/ConfigBuilder.h"
#include "clientcore/RuleSetFiles.h"
#include "clientcore/RuleText.h"
#include "clientcore/Validation.h"

namespace tavorin {

namespace fs = std::filesystem;
using clientcore::ClientSettings;
using clientcore::ProfileSnapshot;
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

QCoro::Task<void> AppModel::saveSettings(ClientSettings settings, ClientSettings startedFrom) {
    auto chosen = [settings = std::move(settings),
                   startedFrom = std::move(startedFrom)](ClientSettings stored) {
        if (settings.mode != startedFrom.mode) stored.mode = settings.mode;
        if (settings.dnsServer != startedFrom.dnsServer) stored.dnsServer = settings.dnsServer;
        if (settings.bootstrapDNS != startedFrom.bootstrapDNS) stored.bootstrapDNS = settings.bootstrapDNS;
        if (settings.rules != startedFrom.rules) stored.rules = settings.rules;
        if (settings.finalAction != startedFrom.finalAction) stored.finalAction = settings.finalAction;
        return stored;
    };
    co_await changeSettings(std::move(chosen));
}

QCoro::Task<void> AppModel::setRoutingMode(clientcore::RoutingMode mode) {
    auto chosen = [mode](ClientSettings stored) {
        stored.mode = mode;
        return stored;
    };
    co_await changeSettings(std::move(chosen));
}

QCoro::Task<void> AppModel::changeSettings(SettingsChange chosen) {
    auto plan = [chosen = std::move(chosen)](const ChangeBasis& basis) {
        ProfileSnapshot copy = basis.current();
        copy.settings = chosen(std::move(copy.settings));
        clientcore::validated(copy.settings);
        Edit edit;
        edit.profile = std::move(copy);
        edit.event = localized("已保存规则与 DNS 配置");
        return edit;
    };
    co_await change(SaveRule::persist, std::move(plan));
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

QCoro::Task<ConnectionStart> AppModel::validateConnection() {
    const QPointer<AppModel> self(this);
    const std::shared_ptr<ChangeQueue> changes = changes_;
    std::shared_ptr<const ProfileSnapshot> profile;
    {
        // Behind every change asked for before: the check sees what the user chose.
        const ChangeQueue::Turn turn = co_await changes->next();
        if (!self) throw CancellationError();
        if (self->updatingSubscriptionID_)
            throw clientcore::SubscriptionError(clientcore::SubscriptionError::Case::staleUpdate);
        if (!self->hasSelection()) throw AppError(AppError::Case::noNode);
        profile = self->snapshot_;
        // Counted, not copied: a group of 100,000 members would hold this thread for a tenth
        // of a second.
        if (!profile->selectedNode()) {
            if (const std::optional<clientcore::ProxyGroup> group = profile->selectedGroup();
                group && self->memberCount(group->id) == 0)
                throw AppError(AppError::Case::emptyGroup);
        }
        if (const std::vector<RouteRule> missing = self->missingRuleSets(); !missing.empty()) {
            const RouteRule& first = missing.front();
            throw clientcore::RuleSetError::missing(std::string(clientcore::RuleText::name(first.kind)) +
                                                    "," + first.value);
        }
    }
    // A dry build on a worker, which reads the secrets: the document holds them and is dropped
    // at once. The tunnel's start option is made there too, from the same published secrets,
    // under the shared lock: a profile another process saved since is read again, so that the
    // secrets are those that belong to it.
    auto build = [profile, credentials = self->credentials_, store = self->store_,
                  known = self->profileIdentity_]() mutable {
        std::optional<Credentials::Lock> held;
        if (store) {
            held.emplace(credentials->lock(Credentials::LockMode::shared));
            if (Credentials::identify(store->url()) != known)
                profile = std::make_shared<const ProfileSnapshot>(store->load());
        }
        (void)clientcore::ConfigBuilder::build(
            *profile, [&](const clientcore::Uuid& id) { return credentials->secret(id); },
            [&](const clientcore::Uuid& id) { return credentials->pluginSecret(id); },
            clientcore::ConfigBuilder::Inbound::tun, checkMixedPort, ruleSetDirectory());
        return ConnectionStart{profile, credentials->startOption(*profile)};
    };
    co_return co_await startOnWorker({stateLog, "checking the profile before connecting"}, std::move(build));
}

}  // namespace tavorin
