/*
 * Keeps recent searches as a chain in which each query narrows the one before, and serves later
 * searches from it. An equal query gives the answer itself, and a broader one gives the candidates
 * to test. Adding a query first drops what does not fit the chain, then inserts it at its place.
 */
#include "Shell/Picker/NodeSearchTrail.h"

#include <algorithm>
#include <utility>

#include "Shell/Picker/NodeListFilter.h"
#include "clientcore/support/Unicode.h"

namespace tavorin {

NodeSearchTrail::Positions NodeSearchTrail::answerOf(std::string_view search) const {
    const std::string query = clientcore::unicode::trimmed(search);
    for (const Step& step : steps_)
        if (step.query == query) return step.answer;
    return nullptr;
}

NodeSearchTrail::Positions NodeSearchTrail::candidatesFor(std::string_view search) const {
    // The narrowest step first.
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step)
        if (NodeListFilter::narrows(search, step->query)) return step->answer;
    return nullptr;
}

void NodeSearchTrail::add(std::string_view search, Positions answer) {
    std::string query = clientcore::unicode::trimmed(search);
    if (query.empty() || answerOf(query)) return;
    // A step that neither narrows the new query nor is narrowed by it would break the chain.
    std::erase_if(steps_, [&](const Step& step) {
        return !NodeListFilter::narrows(query, step.query) && !NodeListFilter::narrows(step.query, query);
    });
    // After the searches it narrows, before those that narrow it.
    const auto at = std::find_if(steps_.begin(), steps_.end(), [&](const Step& step) {
        return NodeListFilter::narrows(step.query, query);
    });
    steps_.insert(at, {std::move(query), std::move(answer)});
    // The broadest answers are the largest.
    if (steps_.size() > maxSteps) steps_.erase(steps_.begin());
}

}  // namespace tavorin
