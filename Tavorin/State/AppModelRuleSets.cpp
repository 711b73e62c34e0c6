// Downloads the rule-set files that routing settings need into the shared directory's
// "RuleSets" folder, one file per distinct name, and sums up what was fetched.
#include <QPointer>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/AppMessages.h"
#include "State/AppModel.h"
#include "State/RuleSetDownloadError.h"
#include "State/SharedStorage.h"
#include "State/SubscriptionFetcher.h"
#include "clientcore/RuleSetFiles.h"
#include "clientcore/Validation.h"
#include "clientcore/support/AtomicFile.h"
#include "clientcore/support/Unicode.h"
#include "clientcore/support/Url.h"

namespace tavorin {

namespace fs = std::filesystem;
namespace RuleSetFiles = clientcore::RuleSetFiles;
using clientcore::ClientSettings;
using clientcore::RouteRule;

namespace {

constexpr std::string_view ruleSetFolder = "RuleSets";

// What the screen calls the rule set: its GeoIP code, else the file part of its address
// (as written when its escapes are not UTF-8), else the address's host.
std::string displayName(const RouteRule& rule, const std::string& address) {
    if (rule.kind == clientcore::RuleKind::geoip)
        return "GEOIP," + clientcore::unicode::uppercased(rule.value);
    if (const std::optional<clientcore::UrlComponents> parts = clientcore::url::parse(address)) {
        std::string_view path = parts->path ? *parts->path : parts->rawPath;
        while (path.ends_with('/')) path.remove_suffix(1);
        if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos)
            path.remove_prefix(slash + 1);
        if (!path.empty()) return std::string(path);
        if (parts->host && !parts->host->empty()) return *parts->host;
    }
    return localized("规则集");  // Fallback name of a downloaded rule set
}

std::string summaryItem(const std::string& name, const RuleSetFiles::Prepared& prepared) {
    if (prepared.ruleCount == 0) return name;
    const std::string count = std::to_string(prepared.ruleCount);
    // Rule set download summary item: name, rule count
    if (prepared.skipped <= 0) return localized("%@ %lld 条", {name, count});
    // Rule set download summary item: name, rule count, skipped count
    return localized("%@ %lld 条（跳过 %lld 条不支持的）", {name, count, std::to_string(prepared.skipped)});
}

// The pass itself; touches nothing of the model, which may be gone when a download ends.
QCoro::Task<std::string> downloadPass(ClientSettings settings, RuleSetRefresh files,
                                      AppModel::FetchOperation fetch) {
    const fs::path folder = SharedStorage::directory() / std::string(ruleSetFolder);
    fs::create_directories(folder);
    // Downloads cut short leave temporaries that a later write of the same file would not see.
    clientcore::files::removeLeftoverTemporaries(folder, RuleSetFiles::isFileName);

    std::set<std::string> seen;
    std::vector<std::string> items;
    for (const RouteRule& rule : settings.rules) {
        if (!RuleSetFiles::needsFile(rule)) continue;
        // The settings are not saved yet, so nothing has checked them: a file name and an
        // address come only from a rule that passes the same check a save would make.
        clientcore::Validation::rule(rule);
        const std::string fileName = RuleSetFiles::fileName(rule);
        if (!seen.insert(fileName).second) continue;
        const fs::path target = folder / fileName;
        std::error_code ignored;
        if (files == RuleSetRefresh::missing && fs::exists(target, ignored)) continue;

        const std::optional<std::string> address = RuleSetFiles::downloadURL(rule);
        if (!address) throw clientcore::RuleSetError(clientcore::RuleSetError::Case::invalidContent);
        const std::string name = displayName(rule, *address);

        QByteArray bytes;
        try {
            bytes = co_await fetch(*address, CancellationToken());
        } catch (const CancellationError&) {
            throw;  // never shown as an error
        } catch (const std::exception& error) {
            throw RuleSetDownloadError(
                name,
                describe(error, clientcore::SubscriptionError(clientcore::SubscriptionError::Case::network)));
        }
        RuleSetFiles::Prepared prepared;
        try {
            prepared = RuleSetFiles::prepare(std::string_view(bytes.constData(), bytes.size()), rule);
        } catch (const std::exception& error) {
            throw RuleSetDownloadError(
                name,
                describe(error, clientcore::RuleSetError(clientcore::RuleSetError::Case::invalidContent)));
        }
        if (const std::error_code error = clientcore::files::writeAtomically(target, prepared.data))
            throw fs::filesystem_error("writing a rule set failed", target, error);
        items.push_back(summaryItem(name, prepared));
    }

    if (items.empty()) co_return localized("规则集均已就绪。");
    SharedStorage::record(localized("已更新规则集"));  // Event log
    const std::string separator = localized("，");     // Separator between rule set summary items
    std::string joined = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) joined += separator + items[i];
    // Rule set download result; argument is the list of downloaded rule sets
    co_return localized("已下载：%@", {joined});
}

}  // namespace

AppModel::FetchOperation AppModel::defaultRuleSetFetch() {
    return [](std::string url, CancellationToken token) {
        // Every download of a pass starts from the same default settings; the task keeps
        // its own copy of them.
        return SubscriptionFetcher(SubscriptionFetcher::ruleSetLimit).fetch(std::move(url), std::move(token));
    };
}

QCoro::Task<std::string> AppModel::downloadRuleSets(ClientSettings settings, RuleSetRefresh files) {
    if (updatingRuleSets_)
        throw clientcore::SubscriptionError(clientcore::SubscriptionError::Case::staleUpdate);
    setUpdatingRuleSets(true);
    const QPointer<AppModel> self(this);
    std::exception_ptr failure;
    std::string summary;
    try {
        summary = co_await downloadPass(std::move(settings), files, fetchRuleSet_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) setUpdatingRuleSets(false);
    if (failure) std::rethrow_exception(failure);
    co_return summary;
}

}  // namespace tavorin
