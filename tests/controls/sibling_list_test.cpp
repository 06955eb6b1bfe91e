// SiblingList against a plain vector: rows, lookups and slots through appends and removals
// at the front, the back and the middle, across the closing of gaps.
#include "controls/sibling_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dh::controls {
namespace {

enum class Where { Front, Back, Middle, EveryThird };

struct RemovalCase {
    const char* name;
    std::size_t children;
    Where where;
    std::size_t removals;
};
void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class SiblingListTest : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(SiblingListTest, MatchesAVectorThroughRemovals) {
    const RemovalCase& c = GetParam();
    SiblingList list;
    std::vector<TreeItem> expected;
    std::vector<std::size_t> slotOf(c.children + 1);  // by item
    for (TreeItem item = 1; item <= c.children; ++item) {
        slotOf[item] = list.append(item);
        expected.push_back(item);
    }
    bool closed = false;
    for (std::size_t k = 0; k < c.removals && !expected.empty(); ++k) {
        std::size_t row = 0;
        switch (c.where) {
        case Where::Front: row = 0; break;
        case Where::Back: row = expected.size() - 1; break;
        case Where::Middle: row = expected.size() / 2; break;
        case Where::EveryThird: row = (k * 3) % expected.size(); break;
        }
        const TreeItem gone = expected[row];
        ASSERT_EQ(list.at(row), gone) << "step " << k;
        ASSERT_EQ(list.rowOf(slotOf[gone]), row) << "step " << k;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(row));
        if (list.remove(slotOf[gone])) {
            closed = true;
            for (std::size_t r = 0; r < expected.size(); ++r) slotOf[expected[r]] = r;
        }
        ASSERT_EQ(list.size(), expected.size());
    }
    EXPECT_EQ(list.items(), expected);
    for (std::size_t r = 0; r < expected.size(); ++r) {
        EXPECT_EQ(list.at(r), expected[r]) << r;
        EXPECT_EQ(list.rowOf(slotOf[expected[r]]), r) << r;
    }
    EXPECT_EQ(list.at(expected.size()), kNoItem);
    EXPECT_EQ(list.front(), expected.empty() ? kNoItem : expected.front());
    EXPECT_EQ(list.back(), expected.empty() ? kNoItem : expected.back());
    // Gaps are closed once they outnumber the children (and are enough to bother).
    EXPECT_EQ(closed, c.removals > c.children / 2 && c.removals >= SiblingList::kMinimumGapsToClose);

    // Appending after removals keeps the order.
    const TreeItem added = static_cast<TreeItem>(c.children + 1);
    list.append(added);
    expected.push_back(added);
    EXPECT_EQ(list.items(), expected);
    EXPECT_EQ(list.back(), added);
}

INSTANTIATE_TEST_SUITE_P(Removals, SiblingListTest, ::testing::Values(
    RemovalCase{"NoneOfOne", 1, Where::Front, 0},
    RemovalCase{"TheOnlyOne", 1, Where::Front, 1},
    RemovalCase{"LeadingHalf", 5000, Where::Front, 2500},
    RemovalCase{"MoreThanHalfFromTheFront", 5000, Where::Front, 3000},
    RemovalCase{"AllFromTheBack", 777, Where::Back, 777},
    RemovalCase{"FromTheMiddle", 1000, Where::Middle, 900},
    RemovalCase{"Scattered", 4097, Where::EveryThird, 4000},
    RemovalCase{"FewerThanTheGapMinimum", 40, Where::Front, 31}),
    [](const auto& param) { return std::string{param.param.name}; });

TEST(SiblingList, RemovingTwiceOrOutOfRangeChangesNothing) {
    SiblingList list;
    const std::size_t a = list.append(10);
    list.append(11);
    EXPECT_FALSE(list.remove(a));
    EXPECT_FALSE(list.remove(a));
    EXPECT_FALSE(list.remove(99));
    EXPECT_EQ(list.items(), std::vector<TreeItem>{11});
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.front(), kNoItem);
    EXPECT_TRUE(list.items().empty());
}

}  // namespace
}  // namespace dh::controls
