// The MBR type tables: one row per type byte, every row reachable, and the bytes that end or
// link a walk kept out of them.
#include "storage/partitions/partition_types.h"

#include <gtest/gtest.h>

#include <set>

#include "storage/partitions/mbr_layout.h"

namespace dh::storage::partitions {
namespace {

// Checks the primary and logical partition type tables through lookUpType, in two parameterised
// suites. The first walks whole tables: each row must be found by its own type byte, while the
// empty and extended types must fall through to kUnknownType. The second looks up single bytes and
// compares the name and status text, so a changed row fails under its case name. The table cases
// hold spans, not copies, so lookups can be checked against the rows themselves.
struct TableCase {
    const char* name;
    std::span<const PartitionTypeRow> table;
    friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }
};

class PartitionTypeTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(PartitionTypeTableTest, KeysAreUniqueAndEveryRowIsReachable) {
    std::set<std::uint8_t> seen;
    for (const auto& row : GetParam().table) {
        EXPECT_TRUE(seen.insert(row.type).second) << "type " << int{row.type} << " twice";
        // Compares addresses, not contents, so lookUpType must return a reference into the table
        // itself; a copy of the row, or another row with the same type, would fail.
        EXPECT_EQ(&lookUpType(GetParam().table, row.type), &row) << "type " << int{row.type};
        EXPECT_FALSE(row.name.empty());
    }
}

TEST_P(PartitionTypeTableTest, HoldsNoEmptyOrExtendedType) {
    // The address check requires the shared kUnknownType object, so a row added for one of these
    // bytes fails even if its texts match.
    for (const std::uint8_t type : {kTypeEmpty, kTypeExtendedChs, kTypeExtendedLba})
        EXPECT_EQ(&lookUpType(GetParam().table, type), &kUnknownType) << int{type};
}

INSTANTIATE_TEST_SUITE_P(Tables, PartitionTypeTableTest,
                         ::testing::Values(TableCase{"Primary", kPrimaryTypes},
                                           TableCase{"Logical", kLogicalTypes}),
                         [](const auto& p) { return std::string{p.param.name}; });

struct LookUpCase {
    const char* name;
    bool logical;
    std::uint8_t type;
    const char* fileSystemName;
    const char* status;
    friend void PrintTo(const LookUpCase& c, std::ostream* os) { *os << c.name; }
};

class PartitionTypeLookUpTest : public ::testing::TestWithParam<LookUpCase> {};

TEST_P(PartitionTypeLookUpTest, NamesTheType) {
    const auto& c = GetParam();
    // Both branches are converted to a span explicitly, which gives the conditional operator one
    // common type.
    const auto& row = lookUpType(c.logical ? std::span<const PartitionTypeRow>{kLogicalTypes}
                                           : std::span<const PartitionTypeRow>{kPrimaryTypes},
                                 c.type);
    EXPECT_EQ(row.name, c.fileSystemName);
    EXPECT_EQ(row.status, c.status);
}

// The table matters as well as the byte: 0x42 is NTFS in the primary table but Unknown in the
// logical one, and 0x07 has a literal %d in its primary status only.
INSTANTIATE_TEST_SUITE_P(Types, PartitionTypeLookUpTest, ::testing::Values(
    LookUpCase{"PrimaryNtfs", false, 0x07, "NTFS", "found NTFS %d..."},
    LookUpCase{"LogicalNtfs", true, 0x07, "NTFS", "found NTFS..."},
    LookUpCase{"Primary42", false, 0x42, "NTFS", "NTFS..."},
    LookUpCase{"Logical42", true, 0x42, "Unknown", "found UNKNOWN..."},
    LookUpCase{"PrimaryExt", false, 0x83, "extX", "found ext2..."},
    LookUpCase{"LogicalExt", true, 0x83, "extX", "found extx..."},
    LookUpCase{"Fat12", false, 0x01, "FAT12", ""},
    LookUpCase{"Fat16Chs", false, 0x04, "FAT16", "found FAT 16..."},
    LookUpCase{"Fat16Lba", true, 0x0E, "FAT16", "found FAT 16..."},
    LookUpCase{"Fat32Lba", false, 0x0C, "FAT32", "found FAT 32..."},
    LookUpCase{"Protective", false, 0xEE, "Unknown", "found UNKNOWN..."},
    LookUpCase{"Type02", true, 0x02, "Unknown", "found UNKNOWN..."},
    LookUpCase{"TypeFF", false, 0xFF, "Unknown", "found UNKNOWN..."}),
    [](const auto& p) { return std::string{p.param.name}; });

}  // namespace
}  // namespace dh::storage::partitions
