#include "Shell/Picker/NodeListFilter.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "Kit/NodeSummary.h"
#include "Platform/AppMessages.h"
#include "Platform/SideBySide.h"
#include "Shell/Picker/NodeSearchIndex.h"
#include "clientcore/support/Unicode.h"

namespace tavorin::NodeListFilter {
namespace {

constexpr std::int64_t unmeasuredKey = std::numeric_limits<std::int64_t>::max() - 1;
constexpr std::int64_t failedKey = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::string_view rawValue(Order order) { return order == Order::added ? "added" : "latency"; }

std::string label(Order order) { return localized(order == Order::added ? "添加顺序" : "延迟从低到高"); }

std::int64_t latencyKey(const NodeLatencyResult* result) {
    if (result == nullptr || result->kind == NodeLatencyResult::Kind::testing) return unmeasuredKey;
    if (result->kind == NodeLatencyResult::Kind::failed) return failedKey;
    return result->milliseconds;
}

void orderByLatency(std::vector<std::size_t>& passing,
                    const std::function<std::int64_t(std::size_t)>& keyOf) {
    std::vector<std::pair<std::int64_t, std::size_t>> keyed;
    keyed.reserve(passing.size());
    for (const std::size_t position : passing) keyed.emplace_back(keyOf(position), position);
    // Stable: equal keys keep their order among the passing nodes.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) passing[i] = keyed[i].second;
}

namespace {

// The texts of profile nodes as the search reads them, the summary line built on demand.
class ProfileTexts {
   public:
    explicit ProfileTexts(const std::vector<clientcore::NodeProfile>& nodes) : nodes_(nodes) {}

    std::string_view name(std::size_t position) const { return nodes_[position].name; }
    std::string_view host(std::size_t position) const { return nodes_[position].host; }
    clientcore::ProxyKind kind(std::size_t position) const { return nodes_[position].kind; }
    bool hasPlugin(std::size_t position) const {
        const auto& options = nodes_[position].options;
        return options && options->plugin;
    }
    std::string_view kindText(std::size_t position) {
        kind_ = NodeSummary::kind(nodes_[position]);
        return kind_;
    }
    std::string_view line(std::size_t position) {
        NodeSummary::writeLine(nodes_[position], line_);  // one buffer for every node's line
        return line_;
    }

   private:
    const std::vector<clientcore::NodeProfile>& nodes_;
    std::string kind_;
    std::string line_;
};

// Whether every scalar of `text` is a CJK ideograph, a kana or a Hangul syllable, letters
// that search folding keeps as they are.
bool onlyCjkLetters(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const char32_t s = clientcore::unicode::decodeScalar(text, offset);
        const bool letter = (s >= 0x3041 && s <= 0x3096) || (s >= 0x309B && s <= 0x30FF) ||
                            (s >= 0x3400 && s <= 0x4DBF) || (s >= 0x4E00 && s <= 0x9FFF) ||
                            (s >= 0xAC00 && s <= 0xD7A3);
        if (!letter) return false;
    }
    return true;
}

// The positions `search` finds among those `forEachCandidate` offers, reading each node's
// texts from `texts` (ProfileTexts or a NodeSearchIndex).
template <typename Texts, typename ForEachCandidate>
std::vector<std::size_t> passing(Texts& texts, std::string_view search, std::size_t candidateCount,
                                 ForEachCandidate forEachCandidate) {
    const std::string query = clientcore::unicode::trimmed(search);
    const clientcore::unicode::CaseInsensitiveSearch finder(query);
    std::vector<std::size_t> found;
    found.reserve(candidateCount);
    // The summary line is kind, " · ", host, ":" and port. Once the host failed, an ASCII query
    // can only be found in it inside the kind: crossing into the host would take the middle
    // dot or a leading space (the query is trimmed), and reaching the port a ":" or digits
    // alone. So can a query of CJK letters alone, which fold to themselves and hold neither
    // the spaces and the dot between the parts nor the port's ASCII: it lies wholly inside the
    // kind or the host. Such queries test the kind, which for a node without plugin is one of
    // six labels.
    const bool asciiKindDecides =
        std::all_of(query.begin(), query.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
        query.find(':') == std::string::npos &&
        !std::all_of(query.begin(), query.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool kindDecides = !query.empty() && (asciiKindDecides || onlyCjkLetters(query));
    std::array<bool, clientcore::allProxyKinds.size()> labelMatches{};
    if (kindDecides)
        for (const auto kind : clientcore::allProxyKinds)
            labelMatches[static_cast<std::size_t>(kind)] = finder.foundIn(NodeSummary::protocolLabel(kind));
    const auto matches = [&](std::size_t position) {
        if (query.empty() || finder.foundIn(texts.name(position)) || finder.foundIn(texts.host(position)))
            return true;
        if (kindDecides && !texts.hasPlugin(position))
            return labelMatches[static_cast<std::size_t>(texts.kind(position))];
        if (kindDecides) return finder.foundIn(texts.kindText(position));
        return finder.foundIn(texts.line(position));
    };
    forEachCandidate([&](std::size_t position) {
        if (matches(position)) found.push_back(position);
    });
    return found;
}

template <typename Texts>
std::vector<std::size_t> passingAll(Texts& texts, std::size_t count, std::string_view search) {
    return passing(texts, search, count, [&](const auto& test) {
        for (std::size_t i = 0; i < count; ++i) test(i);
    });
}

template <typename Texts>
std::vector<std::size_t> passingAmong(Texts& texts, const std::vector<std::size_t>& candidates,
                                      std::string_view search) {
    return passing(texts, search, candidates.size(), [&](const auto& test) {
        for (const std::size_t position : candidates) test(position);
    });
}

}  // namespace

std::vector<std::size_t> positions(const std::vector<clientcore::NodeProfile>& nodes, std::string_view search,
                                   Order order, const NodeLatencyResults& latency) {
    ProfileTexts texts(nodes);
    std::vector<std::size_t> found = passingAll(texts, nodes.size(), search);
    if (order == Order::latency) {
        orderByLatency(found, [&](std::size_t position) {
            const auto entry = latency.find(nodes[position].id);
            return latencyKey(entry == latency.end() ? nullptr : &entry->second);
        });
    }
    return found;
}

std::vector<std::size_t> positionsAmong(const std::vector<clientcore::NodeProfile>& nodes,
                                        const std::vector<std::size_t>& candidates, std::string_view search) {
    ProfileTexts texts(nodes);
    return passingAmong(texts, candidates, search);
}

namespace {

// The `count` candidates `candidate(i)` offers that `search` finds, in their order. Many are
// tested in slices on threads of their own, and the slices' answers joined in order: the
// first keystroke in a long list tests every node, the next ones the many the last found.
template <typename Candidate>
std::vector<std::size_t> passingInSlices(const NodeSearchIndex& index, std::string_view search,
                                         std::size_t count, const Candidate& candidate) {
    const std::size_t slices =
        std::max<std::size_t>(1, std::min(threadsUpTo(maxSearchThreads), count / sliceFrom));
    const auto slice = [&](std::size_t part) {
        const std::size_t begin = count * part / slices;
        const std::size_t end = count * (part + 1) / slices;
        return passing(index, search, end - begin, [&](const auto& test) {
            for (std::size_t i = begin; i < end; ++i) test(candidate(i));
        });
    };
    if (slices == 1) return slice(0);
    std::vector<std::vector<std::size_t>> parts = sideBySide(slices, slice);
    std::vector<std::size_t> found = std::move(parts.front());
    for (std::size_t part = 1; part < parts.size(); ++part)
        found.insert(found.end(), parts[part].begin(), parts[part].end());
    return found;
}

}  // namespace

std::vector<std::size_t> positions(const NodeSearchIndex& index, std::string_view search) {
    return passingInSlices(index, search, index.size(), [](std::size_t i) { return i; });
}

std::vector<std::size_t> positionsAmong(const NodeSearchIndex& index,
                                        const std::vector<std::size_t>& candidates, std::string_view search) {
    return passingInSlices(index, search, candidates.size(), [&](std::size_t i) { return candidates[i]; });
}

bool narrows(std::string_view search, std::string_view base) {
    return clientcore::unicode::searchNarrows(clientcore::unicode::trimmed(search),
                                              clientcore::unicode::trimmed(base));
}

std::vector<clientcore::NodeProfile> apply(const std::vector<clientcore::NodeProfile>& nodes,
                                           std::string_view search, Order order,
                                           const NodeLatencyResults& latency) {
    std::vector<clientcore::NodeProfile> result;
    const std::vector<std::size_t> kept = positions(nodes, search, order, latency);
    result.reserve(kept.size());
    for (const std::size_t position : kept) result.push_back(nodes[position]);
    return result;
}

}  // namespace tavorin::NodeListFilter
