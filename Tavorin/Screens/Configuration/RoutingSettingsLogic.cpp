#include "Screens/Configuration/RoutingSettingsLogic.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "Kit/ScreenLog.h"
#include "Platform/AppMessages.h"
#include "Platform/ErrorText.h"
#include "Platform/WorkerJob.h"
#include "State/AppModel.h"
#include "clientcore/Errors.h"
#include "clientcore/RuleSetFiles.h"
#include "clientcore/RuleText.h"
#include "clientcore/Validation.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {
namespace {

constexpr std::string_view fullStop = "。";

std::string savedLine() { return localized("配置已保存，下次连接生效。"); }

// The line for a failed save: its own text for settings refused as invalid.
std::string failureText() {
    try {
        throw;
    } catch (const clientcore::ClientCoreError& error) {
        if (error.errorCase() == clientcore::ClientCoreError::Case::invalidSettings)
            return localized("DNS 地址或规则无效。加密 DNS 使用域名时需要填写引导 DNS 的 IP。");
        return error.message();
    } catch (...) {
        return currentErrorText();
    }
}

}  // namespace

RoutingSettingsLogic::RoutingSettingsLogic(AppModel& model, bool locked, QObject* parent)
    : QObject(parent), model_(&model), startedFrom_(model.snapshot().settings), locked_(locked) {
    const clientcore::ClientSettings& settings = startedFrom_;
    dns_ = settings.dnsServer;
    bootstrap_ = settings.bootstrapDNS.value_or("");
    rulesText_ = clientcore::RuleText::format(settings.rules, settings.finalAction);
    if (const std::size_t missing = model.missingRuleSets(std::nullopt).size(); missing > 0)
        // Rule sets not downloaded yet; argument is their number
        message_ = localized("有 %lld 个规则集尚未下载，请点“更新规则集”。", {std::to_string(missing)});
    connect(&model, &AppModel::updatingRuleSetsChanged, this, &RoutingSettingsLogic::updatingRuleSetsChanged);
}

void RoutingSettingsLogic::setDNS(std::string text) {
    if (dns_ == text) return;
    dns_ = std::move(text);
    Q_EMIT fieldsChanged();
}

void RoutingSettingsLogic::setBootstrap(std::string text) {
    if (bootstrap_ == text) return;
    bootstrap_ = std::move(text);
    Q_EMIT fieldsChanged();
}

void RoutingSettingsLogic::setRulesText(std::string text) {
    if (rulesText_ == text) return;
    rulesText_ = std::move(text);
    Q_EMIT fieldsChanged();
}

bool RoutingSettingsLogic::updatingRuleSets() const { return model_ && model_->updatingRuleSets(); }

void RoutingSettingsLogic::setLocked(bool locked) {
    if (locked_ == locked) return;
    locked_ = locked;
    Q_EMIT lockedChanged();
}

void RoutingSettingsLogic::setShowingExamples(bool showing) {
    if (showingExamples_ == showing) return;
    showingExamples_ = showing;
    Q_EMIT showingExamplesChanged();
}

QCoro::Task<void> RoutingSettingsLogic::save(RuleSetRefresh ruleSets) {
    // The page and the model are held weakly: either may go while the download runs.
    QPointer<RoutingSettingsLogic> self(this);
    QPointer<AppModel> model = model_;
    if (!model || saving_) co_return;
    setSaving(true);
    std::string outcome;
    FormMessageTone tone = FormMessageTone::result;
    const clientcore::ClientSettings startedFrom = startedFrom_;
    std::optional<clientcore::ClientSettings> saved;
    try {
        // A long rule text takes a while to read: the window goes on meanwhile. The save goes on
        // too when the page goes, so nothing of the page is touched until the end.
        auto read = [mode = startedFrom.mode, dns = dns_, bootstrap = bootstrap_, rulesText = rulesText_] {
            clientcore::ClientSettings settings;
            settings.mode = mode;
            settings.dnsServer = clientcore::unicode::trimmed(dns);
            if (std::string trimmed = clientcore::unicode::trimmed(bootstrap); !trimmed.empty())
                settings.bootstrapDNS = std::move(trimmed);
            clientcore::RuleText::Parsed parsed = clientcore::RuleText::parse(rulesText);
            settings.rules = std::move(parsed.rules);
            settings.finalAction = parsed.finalAction;
            clientcore::validated(settings);
            return settings;
        };
        const clientcore::ClientSettings settings =
            co_await startOnWorker({screenLog, "reading the routing rules"}, std::move(read));
        if (!model) co_return;  // the window is gone, and its profile with it

        std::vector<std::string> lines;
        if (std::any_of(settings.rules.begin(), settings.rules.end(), [](const clientcore::RouteRule& rule) {
                return clientcore::RuleSetFiles::needsFile(rule);
            })) {
            try {
                lines.push_back(co_await model->downloadRuleSets(settings, ruleSets));
            } catch (...) {
                // A failed download still saves; its reason comes first, without a full stop of
                // its own before the line's.
                tone = FormMessageTone::error;
                std::string reason = currentErrorText();
                if (reason.ends_with(fullStop)) reason.resize(reason.size() - fullStop.size());
                lines.push_back(
                    localized("规则集下载失败：%@。配置已保存，可稍后再点“更新规则集”。", {reason}));
            }
            if (!model) co_return;  // the window is gone, and its profile with it
        }
        co_await model->saveSettings(settings, startedFrom);
        saved = settings;
        lines.push_back(savedLine());
        for (std::size_t i = 0; i < lines.size(); ++i) outcome += (i ? "\n" : "") + lines[i];
    } catch (...) {
        outcome = failureText();
        tone = FormMessageTone::error;
    }
    if (!self) co_return;
    if (saved) startedFrom_ = std::move(*saved);
    setMessage(std::move(outcome), tone);
    setSaving(false);
}

void RoutingSettingsLogic::setMessage(std::string text, FormMessageTone tone) {
    if (message_ == text && messageTone_ == tone) return;
    message_ = std::move(text);
    messageTone_ = tone;
    Q_EMIT messageChanged();
}

void RoutingSettingsLogic::setSaving(bool saving) {
    if (saving_ == saving) return;
    saving_ = saving;
    Q_EMIT savingChanged();
}

}  // namespace tavorin
