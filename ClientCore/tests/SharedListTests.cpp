/*
 * Checks a list whose copies share one vector until one of them is changed. Most tests compare the
 * address that storage() reads through items() before and after a step: the same address means a
 * change in place, another one means the list first took a copy of its own. Access that could
 * change an item counts as a change, so reads that must keep the sharing go through std::as_const
 * or through members that only read. Everything that holds the vector counts as an owner, a
 * pointer from shared() included. The last test covers a mark that recognises a list without
 * owning it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clientcore/SharedList.h"

namespace clientcore {
namespace {

using Texts = SharedList<std::string>;

// The vector a list reads from now: the same for lists that share one.
const std::vector<std::string>* storage(const Texts& list) { return &list.items(); }

TEST(SharedListTest, CopiesAndReadsShareOneVector) {
    Texts list = std::vector<std::string>{"a", "b", "c"};
    Texts copy = list;
    EXPECT_TRUE(copy.sharesItemsWith(list));
    EXPECT_EQ(copy.shared().get(), list.shared().get());

    // On a list that could be changed, [] and iteration read through a const view; the other
    // reads have no changing form.
    std::string read;
    for (const std::string& text : std::as_const(copy)) read += text;
    read += std::as_const(copy)[1] + copy.front() + copy.back() + copy.at(0) + *copy.cbegin();
    // Iteration gives "abc", then come [1] "b", front "a", back "c", at(0) "a" and cbegin "a".
    EXPECT_EQ(read, "abcbacaa");
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_FALSE(copy.empty());
    EXPECT_TRUE(copy.sharesItemsWith(list));
    EXPECT_EQ(copy, list);
}

TEST(SharedListTest, AChangeCopiesASharedListOnceAndLeavesTheOthersAsTheyWere) {
    const Texts original = std::vector<std::string>{"a", "b"};
    const auto held = original.shared();
    Texts changed = original;

    changed[0] = "x";
    // This is the address of the vector object, not of its items. The appends below may move the
    // items to a larger buffer without changing it.
    const auto* made = storage(changed);
    EXPECT_NE(made, held.get());
    changed.push_back("y");
    changed.push_back(std::string(1, 'z'));
    *changed.begin() = "w";
    EXPECT_EQ(storage(changed), made);  // its own now: changed in place

    EXPECT_EQ(changed, (std::vector<std::string>{"w", "b", "y", "z"}));
    EXPECT_EQ(original, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*held, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(storage(original), held.get());
}

TEST(SharedListTest, AListHeldByNothingElseChangesInPlace) {
    Texts list = std::vector<std::string>{"a"};
    const auto* before = storage(list);
    list.push_back("b");
    list[0] = "c";
    EXPECT_EQ(storage(list), before);

    // A holder of shared() is something else: the next change leaves it what it holds.
    const auto held = list.shared();
    // The list and held both own the vector now, so the list copies it before appending, and held
    // keeps the two items it had.
    list.push_back("d");
    EXPECT_NE(storage(list), held.get());
    EXPECT_EQ(*held, (std::vector<std::string>{"c", "b"}));
}

// Positions taken from the shared list before the change made it this list's own.
TEST(SharedListTest, InsertAndEraseTakePositionsFromBeforeTheCopy) {
    const Texts original = std::vector<std::string>{"a", "b", "c", "d"};
    const std::vector<std::string> more{"x", "y"};

    Texts inserted = original;
    // The position points into the vector shared with original, but the insertion happens in the
    // new copy, where that iterator would not be valid. It has to be carried over as an offset: 1
    // from the start, so "x" and "y" land before "b".
    inserted.insert(std::as_const(inserted).begin() + 1, more.begin(), more.end());
    EXPECT_EQ(inserted, (std::vector<std::string>{"a", "x", "y", "b", "c", "d"}));
    inserted.insert(inserted.cend(), std::string("e"));
    EXPECT_EQ(inserted.back(), "e");

    Texts erased = original;
    // Offset 2 in the shared vector is "c", and the same offset must be erased in the copy.
    erased.erase(erased.cbegin() + 2);
    EXPECT_EQ(erased, (std::vector<std::string>{"a", "b", "d"}));

    EXPECT_EQ(original, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(SharedListTest, EraseIfAndChangeEachCopyOnlyWhenTheyPickSomething) {
    const Texts original = std::vector<std::string>{"keep", "drop", "keep", "drop"};
    const auto isDrop = [](const std::string& text) { return text == "drop"; };
    const auto isNone = [](const std::string&) { return false; };

    Texts list = original;
    // With nothing to remove there is no reason to copy. A version that took its own vector before
    // searching would return the same 0 but fail the sharing check below.
    EXPECT_EQ(erase_if(list, isNone), 0u);
    list.changeEach(isNone, [](std::string& text) { text = "changed"; });
    EXPECT_TRUE(list.sharesItemsWith(original));

    EXPECT_EQ(erase_if(list, isDrop), 2u);
    EXPECT_EQ(list, (std::vector<std::string>{"keep", "keep"}));
    EXPECT_EQ(original, (std::vector<std::string>{"keep", "drop", "keep", "drop"}));

    Texts changed = original;
    changed.changeEach(isDrop, [](std::string& text) { text = "changed"; });
    EXPECT_EQ(changed, (std::vector<std::string>{"keep", "changed", "keep", "changed"}));
    EXPECT_EQ(original, (std::vector<std::string>{"keep", "drop", "keep", "drop"}));

    // A list of its own loses the items in place.
    const auto* own = storage(changed);
    // changed already has its own vector, so the two items are removed from it directly and the
    // address stays.
    EXPECT_EQ(erase_if(changed, [](const std::string& text) { return text == "changed"; }), 2u);
    EXPECT_EQ(storage(changed), own);
    EXPECT_EQ(changed, (std::vector<std::string>{"keep", "keep"}));
}

// All empty lists point to one common empty vector. That is why shared() can be dereferenced
// without a null check, and why two lists created apart count as sharing their items.
TEST(SharedListTest, EmptyListsAreOneListAndHandOutAnEmptyVector) {
    const Texts fresh;
    const Texts other;
    EXPECT_TRUE(other.sharesItemsWith(fresh));
    ASSERT_NE(fresh.shared(), nullptr);
    EXPECT_TRUE(fresh.shared()->empty());
    EXPECT_EQ(fresh.shared().get(), other.shared().get());

    Texts moved = std::vector<std::string>{"a"};
    Texts target = std::move(moved);
    EXPECT_EQ(target, (std::vector<std::string>{"a"}));
    moved.push_back("b");  // a moved-from list is empty and usable
    EXPECT_EQ(moved, (std::vector<std::string>{"b"}));
}

TEST(SharedListTest, EqualityComparesItemsOfListsThatShareNothing) {
    const Texts a = std::vector<std::string>{"a", "b"};
    const Texts b = {"a", "b"};
    // The lists were built separately, so equality has to come from comparing the items and not
    // the addresses.
    EXPECT_FALSE(a.sharesItemsWith(b));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, (Texts{"a"}));
    EXPECT_EQ(a, (std::vector<std::string>{"a", "b"}));
}

// A mark stands for one particular vector, not for its contents. A fresh mark matches nothing, not
// even an empty list; once an empty list is noted, it matches every empty list made here, since
// those share one vector.
TEST(SharedListTest, AMarkKnowsItsListByItsCopiesAndKeepsNoneAlive) {
    SharedListMark<std::string> mark;
    Texts list = std::vector<std::string>{"a"};
    const Texts empty;
    EXPECT_FALSE(mark.sameAs(list)) << "nothing noted yet";
    EXPECT_FALSE(mark.sameAs(empty));

    mark.note(list);
    Texts copy = list;
    EXPECT_TRUE(mark.sameAs(copy));
    EXPECT_FALSE(mark.sameAs(Texts(std::vector<std::string>{"a"}))) << "equal items, another list";

    // A weak pointer watches the noted vector without owning it, so it shows when the last owner
    // has let go.
    const std::weak_ptr<const std::vector<std::string>> noted = list.shared();
    list.push_back("b");  // made its own: the copy still holds the noted list
    EXPECT_FALSE(mark.sameAs(list));
    EXPECT_TRUE(mark.sameAs(copy));
    // The list left the noted vector with its push_back, so copy was the last owner. The vector
    // must be freed now; if the mark owned it, noted would not expire.
    copy = Texts();
    EXPECT_TRUE(noted.expired()) << "the mark keeps no items";
    EXPECT_FALSE(mark.sameAs(list));

    mark.note(empty);
    EXPECT_TRUE(mark.sameAs(Texts()));
}

}  // namespace
}  // namespace clientcore
