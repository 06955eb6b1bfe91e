// Disk image saving from the scan-mode page, on the fixture images: the copy equals the
// virtual disk qemu-img reads, the file's name, Stop, a target without room.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <sys/mount.h>

#include <fstream>
#include <gtest/gtest.h>

#include "support/sha256.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

using M = wizard::DriveParsingModes;
using platform::MessageAnswer;

// Reads the file in 1 MiB blocks, so memory use does not grow with the image. A file that cannot
// be opened skips the loop and yields the digest of no bytes, so a missing copy shows up as a
// wrong hash and not as an error.
std::string sha256OfFile(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    Sha256 h;
    std::vector<char> buf(1 << 20);
    while (in) {
        // The read that reaches the end sets the fail bit but may still have delivered bytes,
        // hence gcount() and not the buffer size. A 64 MiB file takes 64 full reads and a 65th
        // that adds zero bytes.
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        h.update(std::as_bytes(std::span{buf.data(), static_cast<std::size_t>(in.gcount())}));
    }
    return h.finishHex();
}

// directory_iterator gives no fixed order, so the names are sorted to let a test compare the whole
// folder with a literal list. Digits sort before letters: "1mbr..." comes ahead of "mbr...".
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

QString statusOf(wizard::ui::DriveParsingModes& m) { return m.widgetAs<QLabel>(M::kStatus)->text(); }

// Walks the real page chain up to the scan-mode page and saves from there. chain is built from
// run, so run has to stay declared before it; out is a fresh target folder for each test.
class DiskImageSavingUi : public ::testing::Test {
protected:
    WizardRun run;
    PageChainDriver chain{run};
    ScratchFolder out;

    // Returns null when the chain does not reach the page, which each test asserts before going
    // on. Ticking the check box is what enables the Save button that save() clicks.
    wizard::ui::DriveParsingModes* open(const std::filesystem::path& image, bool fixed = false) {
        auto* modes = chain.toScanMode(image, fixed);
        if (modes) click(*modes, M::kSaveImageCheck);
        return modes;
    }
    // "Save Disk Image" into folder; waits for the copy to end.
    void save(wizard::ui::DriveParsingModes& modes, const std::filesystem::path& folder) {
        // The folder has to be queued before the click, because the page asks for it while
        // handling that click.
        run.chooser.queueFolder(folder);
        click(modes, M::kSaveImage);
        EXPECT_TRUE(waitFor([&] { return !modes.logic().isSaving(); }));
    }
};

TEST_F(DiskImageSavingUi, TheCopyOfADynamicVhdIsTheVirtualDiskAndGetsTheNextFreeName) {
    DH_REQUIRE_FIXTURES(fx);
    const TruthRow* truth = fx.find("mbr.forcesize.vhd");
    ASSERT_NE(truth, nullptr);
    auto* modes = open(fx.pathOf("mbr.forcesize.vhd"));
    ASSERT_NE(modes, nullptr);

    save(*modes, out.path());
    const auto first = out.path() / "mbr.forcesize.vhd.img";
    EXPECT_EQ(modes->widgetAs<QLineEdit>(M::kImageTarget)->text().toStdString(), first.string());
    ASSERT_TRUE(std::filesystem::exists(first));
    // A dynamic VHD stores headers and a block table around its data, so the copy is measured
    // against the virtual size and digest of the truth row and not against the source file.
    EXPECT_EQ(std::filesystem::file_size(first), truth->virtualSize);
    EXPECT_EQ(sha256OfFile(first), truth->sha256);
    EXPECT_EQ(statusOf(*modes), "Image Saved,Choose any one of the mode and click next.");

    const std::vector<platform::Message> boxes = run.messages.shown();
    // Exactly one box: the reminder about space. The end of a copy is reported in the status label
    // and adds no box of its own.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], platform::titledMessage("Make sure you have sufficient disk space at saving location of Image File"));
    EXPECT_EQ(run.chooser.folderRequests(), std::vector<std::string>{"Please choose a folder."});
    // The copy ends without a reader, and the page is as before it.
    EXPECT_EQ(run.app.currentReader, nullptr);
    EXPECT_EQ(run.app.totalSectors, 0u);
    for (const int id : {M::kNext, M::kBack, M::kSaveImage, M::kSaveImageCheck}) EXPECT_TRUE(modes->widget(id)->isEnabled()) << id;
    EXPECT_TRUE(modes->widget(M::kProgress)->isHidden());
    EXPECT_TRUE(modes->widget(M::kStop)->isHidden());

    // Same folder again, so the plain name is now taken. The second copy gets a 1 in front and the
    // first stays beside it.
    save(*modes, out.path());
    EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"1mbr.forcesize.vhd.img", "mbr.forcesize.vhd.img"}));
    EXPECT_EQ(sha256OfFile(out.path() / "1mbr.forcesize.vhd.img"), truth->sha256);
}

TEST_F(DiskImageSavingUi, AFixedVhdIsCopiedWithoutItsFooter) {
    DH_REQUIRE_FIXTURES(fx);
    const TruthRow* truth = fx.find("mbr.fixed.vhd");
    ASSERT_NE(truth, nullptr);
    auto* modes = open(fx.pathOf("mbr.fixed.vhd"), true);
    ASSERT_NE(modes, nullptr);
    save(*modes, out.path());
    const auto copy = out.path() / "mbr.fixed.vhd.img";
    // A fixed VHD is the raw disk followed by a 512-byte footer. 64 * 1,048,576 = 67,108,864; with
    // the footer the copy would be 67,109,376 bytes long.
    EXPECT_EQ(std::filesystem::file_size(copy), 67'108'864u);
    EXPECT_EQ(sha256OfFile(copy), truth->sha256);
}

TEST_F(DiskImageSavingUi, TakenNamesGetANumberInFront) {
    DH_REQUIRE_FIXTURES(fx);
    ScratchFolder images;
    const auto disk = images.path() / "disk.vhd";
    // The link gives the image a name of its own. The copy is called after the link,
    // "disk.vhd.img", and not after the fixture it points to. It lives in a second folder so that
    // out lists nothing but targets.
    std::filesystem::create_symlink(fx.pathOf("mbr.forcesize.vhd"), disk);
    // The temporary stream closes at the end of this statement, so the five bytes are on disk
    // before the copy looks for a free name.
    std::ofstream{out.path() / "disk.vhd.img"} << "taken";
    auto* modes = open(disk);
    ASSERT_NE(modes, nullptr);

    save(*modes, out.path());
    EXPECT_EQ(modes->logic().outputPath(), out.path() / "1disk.vhd.img");
    save(*modes, out.path());
    // Both "disk.vhd.img" and "1disk.vhd.img" exist by now. The number counts up from the plain
    // name and does not pile up as "11disk.vhd.img".
    EXPECT_EQ(modes->logic().outputPath(), out.path() / "2disk.vhd.img");
    EXPECT_EQ(namesIn(out.path()), (std::vector<std::string>{"1disk.vhd.img", "2disk.vhd.img", "disk.vhd.img"}));
    EXPECT_EQ(std::filesystem::file_size(out.path() / "disk.vhd.img"), 5u);  // left alone
}

TEST_F(DiskImageSavingUi, StopEndsTheCopyAfterItsCurrentPiece) {
    DH_REQUIRE_FIXTURES(fx);
    auto* modes = open(fx.pathOf("mbr.forcesize.vhd"));
    ASSERT_NE(modes, nullptr);
    // The copy's calls: disable the controls, show the bar, then one line per piece. Held at
    // the third piece's line, the copy has written three pieces and looked at the stop byte
    // for them, so a Stop now ends it after the fourth.
    run.dispatcher.holdAtCall(5);
    run.chooser.queueFolder(out.path());
    click(*modes, M::kSaveImage);
    // While the dispatcher holds the call the copy stands still, so the controls and texts below
    // can be checked without racing it.
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    EXPECT_FALSE(modes->widget(M::kBack)->isEnabled());
    EXPECT_FALSE(modes->widget(M::kNext)->isEnabled());
    EXPECT_FALSE(modes->widget(M::kStop)->isHidden());
    EXPECT_FALSE(modes->widget(M::kProgress)->isHidden());
    // The GB figures are MB divided by 1024: 10 / 1024 = 0.009766 and 64 / 1024 = 0.0625.
    EXPECT_EQ(statusOf(*modes), "10 MB of 64 MB or 0.009766 GB of 0.062500 GB Saved");
    // The bar counts 512-byte sectors: 67,108,864 / 512 = 131072 in all, and 20480 * 512 is the 10
    // MB of the status line.
    EXPECT_EQ(modes->widgetAs<QProgressBar>(M::kProgress)->maximum(), 131072);
    EXPECT_EQ(modes->widgetAs<QProgressBar>(M::kProgress)->value(), 20480);

    run.messages.queueAnswer(MessageAnswer::No);
    click(*modes, M::kStop);  // answered No: the copy goes on
    run.messages.queueAnswer(MessageAnswer::Yes);
    click(*modes, M::kStop);
    // Released only after the Yes. Any earlier, the copy could write more pieces before the stop
    // is seen, and the file size below would vary from run to run.
    run.dispatcher.release();
    ASSERT_TRUE(waitFor([&] { return !modes->logic().isSaving(); }));

    const auto boxes = run.messages.texts();
    // Counted by text, because the list also holds the space reminder from the start of the save.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "Are you sure to stop the running process?"), 2);
    EXPECT_EQ(run.messages.shown().back().icon, platform::MessageIcon::Question);
    // Three pieces from before the hold plus the one in progress. The partial file stays in the
    // folder.
    EXPECT_EQ(std::filesystem::file_size(out.path() / "mbr.forcesize.vhd.img"), 4 * wizard::kImagePieceBytes);
    EXPECT_EQ(statusOf(*modes), "Image Saved,Choose any one of the mode and click next.");
    EXPECT_TRUE(modes->widget(M::kBack)->isEnabled());
}

TEST_F(DiskImageSavingUi, CancellingTheFolderChoiceStartsNothing) {
    DH_REQUIRE_FIXTURES(fx);
    auto* modes = open(fx.pathOf("mbr.forcesize.vhd"));
    ASSERT_NE(modes, nullptr);
    // An empty optional plays the cancelled folder dialog.
    run.chooser.queueFolder(std::nullopt);
    click(*modes, M::kSaveImage);
    EXPECT_FALSE(modes->logic().isSaving());
    EXPECT_EQ(modes->widgetAs<QLineEdit>(M::kImageTarget)->text(), "");
    EXPECT_TRUE(modes->widget(M::kNext)->isEnabled());
}

// A 1 MiB tmpfs cannot hold the probe of a 64 MiB copy. Mounting needs root; without it the
// test skips, and the core test SaveDiskImage.AFullTargetEndsBeforeAnythingIsWritten covers
// the path with a probe that answers "full".
TEST_F(DiskImageSavingUi, ATargetWithoutRoomEndsBeforeAnythingIsWritten) {
    DH_REQUIRE_FIXTURES(fx);
    // Mounted over the existing scratch folder, so the page sees an ordinary path with 1 MiB of
    // room.
    const bool mounted = ::mount("tmpfs", out.path().c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted) GTEST_SKIP() << "cannot mount a 1 MiB tmpfs here (not root); the core test covers a full disk";
    // A failed ASSERT returns from the test body, so the unmount sits in a destructor. As a local
    // it also runs before the fixture's out is destroyed.
    struct Unmount {
        const std::filesystem::path& p;
        ~Unmount() { ::umount(p.c_str()); }
    } unmount{out.path()};

    auto* modes = open(fx.pathOf("mbr.forcesize.vhd"));
    ASSERT_NE(modes, nullptr);
    save(*modes, out.path());
    const auto texts = run.messages.texts();
    // The space reminder comes first, the refusal second.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "Insufficient Disk Space in saving Location");
    EXPECT_TRUE(namesIn(out.path()).empty()) << "the probe or a copy was left behind";
    EXPECT_TRUE(modes->widget(M::kProgress)->isHidden());
    EXPECT_TRUE(modes->widget(M::kStop)->isHidden());
    for (const int id : {M::kNext, M::kBack, M::kSaveImage, M::kSaveImageCheck}) EXPECT_TRUE(modes->widget(id)->isEnabled()) << id;
    EXPECT_EQ(run.app.currentReader, nullptr);
    // Still the opening text: the "Image Saved" line appears after a finished or stopped copy, not
    // after one refused for lack of room.
    EXPECT_EQ(statusOf(*modes), "Choose any one of the mode and Click Next....");
}

}  // namespace
}  // namespace dh::test
