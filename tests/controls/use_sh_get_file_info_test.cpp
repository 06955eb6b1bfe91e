// The icon seam's table implementation and the list-row record.
#include <gtest/gtest.h>

#include "controls/file_list_row.h"
#include "controls/use_sh_get_file_info.h"

namespace dh::controls {
namespace {

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct IconCase {
    const char* name;
    std::u16string fileName;
    int expected;
};

class ExtensionIconTest : public ::testing::TestWithParam<IconCase> {};

// Looks up one file name in the default table, built afresh for each row.
TEST_P(ExtensionIconTest, FileIcon) {
    const ExtensionIconTable icons;
    EXPECT_EQ(icons.GetFileIconIndex(GetParam().fileName), GetParam().expected);
}

// The text after the last dot decides, without regard to case: archive.tar.zip is looked up as zip
// and gives 73. No dot, nothing after it or an unregistered extension gives 0, while .txt counts
// as an extension without a name before it.
INSTANTIATE_TEST_SUITE_P(Table, ExtensionIconTest, ::testing::Values(
    IconCase{"Known", u"notes.txt", 70},
    IconCase{"UpperCase", u"PHOTO.JPG", 71},
    IconCase{"LastDotCounts", u"archive.tar.zip", 73},
    IconCase{"UnregisteredExtension", u"data.qqq", 0},
    IconCase{"NoExtension", u"README", 0},
    IconCase{"TrailingDot", u"name.", 0},
    IconCase{"Empty", u"", 0},
    IconCase{"DotOnly", u".txt", 70}),
    [](const auto& row) { return std::string{row.param.name}; });

TEST(ExtensionIconTable, FolderAndCustomTable) {
    const ExtensionIconTable defaults;
    EXPECT_EQ(defaults.GetFolderIconIndex(), 3);
    // The arguments are the extensions, the folder index and the index for other files. The table
    // replaces the default one, so txt is unknown here and gives 12.
    const ExtensionIconTable custom{{{u"mp3", 9}}, 11, 12};
    EXPECT_EQ(custom.GetFolderIconIndex(), 11);
    EXPECT_EQ(custom.GetFileIconIndex(u"song.Mp3"), 9);
    EXPECT_EQ(custom.GetFileIconIndex(u"notes.txt"), 12);
}

TEST(FileListRow, StartsWithFourEmptyTexts) {
    const FileListRow row;
    EXPECT_EQ(row.creationTimeText, "");
    EXPECT_EQ(row.accessTimeText, "");
    EXPECT_EQ(row.modificationTimeText, "");
    EXPECT_EQ(row.attributeText, "");
    // The order is creation, access, modification, attribute; a swap of two fields would show in
    // the last check.
    const FileListRow filled{"c", "a", "m", "RH"};
    EXPECT_NE(filled, row);
    EXPECT_EQ(filled.modificationTimeText, "m");
}

}  // namespace
}  // namespace dh::controls
