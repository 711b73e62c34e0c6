/*
 * Keeps what has been entered for the current gateway question, by field key, and hands it over
 * through the submit callback. Every change is announced by a signal, after which a listener can
 * read the state again. The submit check and the answers both go through effectiveValue, so a
 * default that counts as filled in is also what gets sent.
 */
#include "Editors/Gateway/EnterpriseAuthLogic.h"

#include <algorithm>
#include <utility>

namespace tavorin {

EnterpriseAuthLogic::EnterpriseAuthLogic(EnterpriseChallenge challenge, Submit submit, Cancel cancel,
                                         QObject* parent)
    : QObject(parent),
      challenge_(std::move(challenge)),
      submit_(std::move(submit)),
      cancel_(std::move(cancel)) {}

void EnterpriseAuthLogic::setChallenge(EnterpriseChallenge challenge) {
    if (challenge == challenge_) return;
    const bool newQuestion = challenge.id != challenge_.id;
    challenge_ = std::move(challenge);
    // No valuesChanged here: a listener may still hold pointers to the replaced question's fields,
    // and challengeChanged lets it drop them before it reads a value.
    if (newQuestion) values_.clear();
    Q_EMIT challengeChanged();
}

std::string EnterpriseAuthLogic::effectiveValue(const EnterpriseChallenge::Field& field) const {
    if (const auto entered = values_.find(field.key); entered != values_.end()) return entered->second;
    // With choices "a" and "b" and nothing entered, the field counts as "a".
    if (field.choices && !field.choices->empty()) return field.choices->front().value;
    return {};
}

void EnterpriseAuthLogic::setValue(const std::string& key, std::string value) {
    const auto entered = values_.find(key);
    if (entered != values_.end() && entered->second == value) return;
    values_[key] = std::move(value);
    Q_EMIT valuesChanged();
}

bool EnterpriseAuthLogic::canSubmit() const {
    return std::all_of(
        challenge_.fields.begin(), challenge_.fields.end(),
        [this](const EnterpriseChallenge::Field& field) { return !effectiveValue(field).empty(); });
}

void EnterpriseAuthLogic::submit() {
    if (!canSubmit()) return;
    // Fields sharing a key share one entry: the first such field's value is sent.
    std::map<std::string, std::string> answers;
    for (const auto& field : challenge_.fields) answers.try_emplace(field.key, effectiveValue(field));
    // A copy, so the callback's id stays valid even if it sets another challenge.
    const std::string id = challenge_.id;
    submit_(id, answers);
    clearValues();
}

void EnterpriseAuthLogic::cancel() { cancel_(); }

void EnterpriseAuthLogic::clearValues() {
    values_.clear();
    Q_EMIT valuesChanged();
}

}  // namespace tavorin
