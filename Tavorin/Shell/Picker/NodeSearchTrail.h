#pragma once
// The node picker's recent searches on one line of narrowing, broadest first, each with the
// profile positions of the nodes it found: a character typed tests only the nodes the search
// before it found, and a character deleted finds its answer kept. The positions are shared, so
// a search running on a worker reads them while the trail moves on.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavorin {

class NodeSearchTrail {
   public:
    using Positions = std::shared_ptr<const std::vector<std::size_t>>;

    // The kept answer of a search with the same trimmed text, or nothing.
    Positions answerOf(std::string_view search) const;
    // The smallest kept answer that holds every node `search` finds, or nothing: then every
    // node is a candidate.
    Positions candidatesFor(std::string_view search) const;
    // Keeps the answer of `search`, in profile order, and drops the searches off its line.
    void add(std::string_view search, Positions answer);
    // After a profile change no position holds.
    void clear() { steps_.clear(); }

   private:
    struct Step {
        std::string query;  // trimmed
        Positions answer;
    };
    // A longer query typed character by character keeps this many of its last steps.
    static constexpr std::size_t maxSteps = 16;

    std::vector<Step> steps_;  // each narrows the one before
};

}  // namespace tavorin
