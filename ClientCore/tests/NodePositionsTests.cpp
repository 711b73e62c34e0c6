// The flat table from node identifier to profile position.
#include <gtest/gtest.h>

#include "clientcore/NodePositions.h"

namespace clientcore {
namespace {

// Identifiers made in sequence differ in two bytes only; they must spread like random ones.
Uuid sequential(std::size_t index) {
    Uuid id;
    id.bytes[10] = static_cast<std::uint8_t>(index);
    id.bytes[11] = static_cast<std::uint8_t>(index >> 8);
    return id;
}

TEST(NodePositions, findsEveryNodeAndNothingElse) {
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < 20'000; ++i) ids.push_back(i % 2 ? sequential(i) : Uuid::random());
    NodePositions positions;
    positions.assign(ids);
    for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(positions.find(ids[i]), static_cast<int>(i));
    EXPECT_EQ(positions.find(Uuid::random()), -1);
    EXPECT_EQ(positions.find(sequential(20'000)), -1);

    positions.assign({});
    EXPECT_EQ(positions.find(ids[0]), -1);
    EXPECT_EQ(NodePositions().find(ids[0]), -1) << "before any profile";
}

TEST(NodePositions, aRepeatedIdentifierKeepsItsFirstPosition) {
    const Uuid twice = Uuid::random();
    NodePositions positions;
    positions.assign({Uuid::random(), twice, twice});
    EXPECT_EQ(positions.find(twice), 1);
    EXPECT_EQ(positions.find(twice, 2), 1) << "a guess at the later copy";
}

TEST(NodePositions, aGuessIsTakenOnlyWhereTheIdentifierStands) {
    const std::vector<Uuid> ids{Uuid::random(), Uuid::random(), Uuid::random()};
    NodePositions positions;
    positions.assign(ids);
    for (const int guess : {-1, 0, 2, 3, 100}) EXPECT_EQ(positions.find(ids[1], guess), 1) << guess;
    EXPECT_EQ(positions.find(ids[2], 2), 2);
    EXPECT_EQ(positions.find(Uuid::random(), 1), -1);
}

}  // namespace
}  // namespace clientcore
