/*
 * Checks an optional value whose copies share one block until one of them changes it. block()
 * gives the address of the value seen through a const holder, so equal addresses mean that the
 * block is shared. Access through a holder that is not const counts as a change and first gives
 * that holder a block of its own, so tests that only read use std::as_const. The last test puts
 * such holders into the nodes of a shared list and shows both levels of sharing together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clientcore/Models.h"
#include "clientcore/SharedOptional.h"

namespace clientcore {
namespace {

using Text = SharedOptional<std::string>;

// The block a holder reads from now, read without making it the holder's own.
template <typename Holder>
const auto* block(const Holder& holder) {
    // The const parameter selects the const operator*. The other form would separate the holder
    // from its copies and so alter what is being measured.
    return &*holder;
}

TEST(SharedOptionalTest, CopiesShareOneBlockUntilOneOfThemChangesIt) {
    const Text original = std::string("a");
    Text copy = original;
    EXPECT_EQ(block(copy), block(original));
    EXPECT_EQ(std::as_const(copy)->size(), 1u);
    EXPECT_EQ(std::as_const(copy).value(), "a");
    EXPECT_EQ(copy.value_or("none"), "a");
    EXPECT_TRUE(copy.sharesValueWith(original)) << "reads copy nothing";

    // The arrow on a holder that is not const is enough to separate it from original. The two
    // changes after it find a block with one owner and reuse it, which builds "abcd" step by step.
    copy->append("b");
    const std::string* made = block(copy);
    EXPECT_NE(made, block(original));
    *copy += "c";
    copy.value() += "d";
    EXPECT_EQ(block(copy), made) << "its own now: changed in place";
    EXPECT_EQ(*copy, "abcd");
    EXPECT_EQ(*original, "a");

    // emplace and reset replace the value instead of editing it. Both must let go of the shared
    // block without touching it, or original would change as well.
    Text emplaced = original;
    emplaced.emplace(2, 'x');
    Text reset = original;
    reset.reset();
    EXPECT_EQ(*emplaced, "xx");
    EXPECT_FALSE(reset.has_value());
    EXPECT_EQ(*original, "a");
}

TEST(SharedOptionalTest, ConvertsFromAndToAPlainOptional) {
    EXPECT_FALSE(Text().has_value());
    EXPECT_FALSE(Text(std::nullopt));
    EXPECT_FALSE(Text(std::optional<std::string>()));
    EXPECT_EQ(*Text(std::optional<std::string>("a")), "a");
    EXPECT_EQ(Text().value_or("none"), "none");
    // Reading an empty holder throws the same exception as std::optional, so code that catches it
    // works with either type.
    EXPECT_THROW((void)Text().value(), std::bad_optional_access);

    const std::optional<std::string> plain = Text(std::string("a"));
    EXPECT_EQ(plain, "a");
    const std::optional<std::string> none = Text();
    EXPECT_FALSE(none);
}

TEST(SharedOptionalTest, EqualityTakesOneBlockAsEqualAndComparesTheValuesOfTwo) {
    // NaN equals nothing, itself included: only the shared block makes it equal.
    const SharedOptional<double> nan = std::nan("");
    const SharedOptional<double> sharedNan = nan;
    const SharedOptional<double> otherNan = std::nan("");
    const SharedOptional<double> one = 1.0;
    const SharedOptional<double> otherOne = 1.0;
    const SharedOptional<double> two = 2.0;
    const SharedOptional<double> empty;
    const SharedOptional<double> otherEmpty;
    struct Case {
        const char* name;
        const SharedOptional<double>& a;
        const SharedOptional<double>& b;
        bool equal;
    };
    const std::vector<Case> cases{
        {"one block", nan, sharedNan, true},         {"two blocks, one value", one, otherOne, true},
        {"two blocks, two values", one, two, false}, {"two blocks of NaN", nan, otherNan, false},
        {"both empty", empty, otherEmpty, true},     {"empty and a value", empty, one, false},
        {"a value and empty", one, empty, false},
    };
    // Both operators are checked for each pair, so that != stays the exact opposite of ==, also
    // for NaN, where comparing the values themselves gives unequal.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }
    EXPECT_TRUE(empty == std::nullopt);
    EXPECT_FALSE(one == std::nullopt);
}

// Why nodes hold their options this way: a node list made its own copies the nodes, not their
// options.
TEST(SharedOptionalTest, ACopiedNodeListSharesEveryNodesOptions) {
    std::vector<NodeProfile> nodes(3);
    for (NodeProfile& node : nodes) {
        node.kind = ProxyKind::vless;
        node.options = ProtocolOptions(true);
        node.options->alpn = {"h2"};
    }
    nodes[2].kind = ProxyKind::fortinet;
    nodes[2].enterprise =
        EnterpriseOptions{.authGroup = "staff", .serverPin = std::nullopt, .testURL = std::nullopt};
    const SharedList<NodeProfile> original = nodes;

    SharedList<NodeProfile> copy = original;
    // Appending makes the list copy its vector and so every node in it, while the options inside
    // the copied nodes still point to the old blocks.
    copy.push_back(NodeProfile());
    ASSERT_FALSE(copy.sharesItemsWith(original));
    // The loop runs over the three nodes of original; the fourth node of copy has no counterpart.
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(block(std::as_const(copy)[i].options), block(original[i].options)) << i;
    }
    EXPECT_EQ(block(std::as_const(copy)[2].enterprise), block(original[2].enterprise));

    // copy already has its own vector, so this separates only the options of node 1. Node 0 still
    // shares its block afterwards, and original keeps the single "h2".
    copy[1].options->alpn.push_back("http/1.1");
    EXPECT_EQ(original[1].options->alpn, (std::vector<std::string>{"h2"}));
    EXPECT_EQ(std::as_const(copy)[1].options->alpn, (std::vector<std::string>{"h2", "http/1.1"}));
    EXPECT_EQ(block(std::as_const(copy)[0].options), block(original[0].options));
    EXPECT_NE(std::as_const(copy)[1], original[1]);
    EXPECT_EQ(std::as_const(copy)[0], original[0]);
}

}  // namespace
}  // namespace clientcore
