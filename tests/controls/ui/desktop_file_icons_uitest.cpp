// Icons of the desktop theme by a name's MIME type; names need not exist.
#include "controls/ui/desktop_file_icons.h"

#include <gtest/gtest.h>

namespace dh::controls::ui {
namespace {

TEST(DesktopFileIcons, GenericFilePlaceholderAndFolderHaveTheirOwnPlaces) {
    const DesktopFileIcons icons;
    EXPECT_EQ(icons.GetFolderIconIndex(), 2);
    EXPECT_EQ(icons.iconCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(icons.icon(i).isNull()) << i;
}

struct NameCase {
    const char16_t* name;
    bool generic;
};

TEST(DesktopFileIcons, UnknownAndExtensionlessNamesGetTheGenericIcon) {
    const DesktopFileIcons icons;
    for (const auto* name : {u"file.qqqzzz", u"no-extension", u"Makefile", u"", u".", u"archive.", u"$MFTMirr"})
        EXPECT_EQ(icons.GetFileIconIndex(name), DesktopFileIcons::kGenericFileIcon) << QString::fromUtf16(name).toStdString();
}

TEST(DesktopFileIcons, KnownTypesGetTheirThemeIconAndShareItByType) {
    const DesktopFileIcons icons;
    if (!QIcon::hasThemeIcon("image-x-generic")) GTEST_SKIP() << "no icon theme with image-x-generic on this machine";
    const int jpg = icons.GetFileIconIndex(u"holiday.jpg");
    EXPECT_GE(jpg, 3);
    EXPECT_EQ(icons.GetFileIconIndex(u"OTHER.JPEG"), jpg);  // image/jpeg again, whatever the case
    const int mp3 = icons.GetFileIconIndex(u"song.mp3");
    EXPECT_GE(mp3, 3);
    EXPECT_NE(mp3, jpg);
    EXPECT_EQ(icons.iconCount(), 5);
    EXPECT_FALSE(icons.icon(jpg).isNull());
    EXPECT_EQ(icons.icon(99).cacheKey(), icons.icon(0).cacheKey());  // out of range: generic
}

}  // namespace
}  // namespace dh::controls::ui
