// The identifier table against the standard one: the same answers over many adds and
// replacements across its growth, for ids present and absent.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "clientcore/support/UuidTable.h"

namespace clientcore {
namespace {

TEST(UuidTable, AnswersAsTheStandardTableThroughGrowth) {
    std::mt19937_64 random(7);
    std::vector<Uuid> ids;
    for (int i = 0; i < 3'000; ++i) ids.push_back(Uuid::random());
    // Identifiers that differ only in their last bytes, as ones made in sequence do.
    for (std::uint8_t i = 0; i < 200; ++i) {
        Uuid sequential;
        sequential.bytes[15] = i;
        ids.push_back(sequential);
    }
    UuidTable<std::int64_t> table;
    table.reserve(ids.size() / 4);  // grows past what was reserved
    std::unordered_map<Uuid, std::int64_t> expected;
    for (int step = 0; step < 20'000; ++step) {
        const Uuid& id = ids[random() % (step < 10'000 ? ids.size() / 2 : ids.size())];
        const auto value = static_cast<std::int64_t>(random());
        if (step % 2 == 0)
            table.insert_or_assign(id, value);
        else
            table[id] = value;
        expected[id] = value;
        ASSERT_EQ(table.size(), expected.size());
    }
    for (const Uuid& id : ids) {
        const auto found = expected.find(id);
        ASSERT_EQ(table.count(id), found == expected.end() ? 0u : 1u);
        if (found == expected.end()) {
            EXPECT_EQ(table.find(id), table.end());
            EXPECT_THROW(table.at(id), std::out_of_range);
        } else {
            EXPECT_EQ(table.find(id)->first, id);
            EXPECT_EQ(table.at(id), found->second);
        }
    }
    std::unordered_map<Uuid, std::int64_t> walked;
    for (const auto& [id, value] : table) EXPECT_TRUE(walked.emplace(id, value).second);
    EXPECT_EQ(walked, expected);
}

TEST(UuidTable, EmptyAndListedTables) {
    const UuidTable<int> none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.begin(), none.end());
    EXPECT_EQ(none.find(Uuid::random()), none.end());

    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    UuidTable<int> listed{{first, 1}, {second, 2}, {first, 3}};
    listed.reserve(1'000);
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.at(first), 1);
    EXPECT_EQ(listed.at(second), 2);
}

}  // namespace
}  // namespace clientcore
