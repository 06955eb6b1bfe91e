// Disk image saving without a window: the free name, the progress line, the free-space probe,
// the output file, and SaveDiskImageThread on dynamic VHDs built in memory.
#include "wizard/disk_image_saving.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/temp_folder.h"
#include "support/image_builders.h"
#include "wizard/drive_parsing_modes.h"

namespace dh::wizard {
namespace {

// Tests disk image saving from its parts up to the whole page. The name, progress, probe and
// output-file tests call those pieces directly on a scratch folder. The SaveDiskImage tests build
// a dynamic VHD, choose it on the first page, start the save on the scan-mode page and wait for
// its thread to end. They then compare the saved bytes with SparseDisk::expected, and the messages
// and control changes with what the page should have shown. Their probe is either the real one or
// a small class that forces one outcome.
constexpr std::uint64_t MiB = 1'048'576;

class Scratch {
public:
    Scratch() {
        auto t = platform::TempFolder::create("wizard-test");
        if (t) folder_.emplace(std::move(*t));
    }
    const std::filesystem::path& path() const { return folder_->path(); }
    std::filesystem::path touch(const std::string& name) const {
        // The temporary stream closes at the end of the statement, so the one-byte file is
        // complete before its path is returned.
        std::ofstream{path() / name} << "x";
        return path() / name;
    }

private:
    std::optional<platform::TempFolder> folder_;
};

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the result comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// Each name stays taken for the following steps, so the number in front has to climb from none to
// 3.
TEST(FreeImageTarget, NamesTheCopyAfterTheImageAndNumbersTakenNames) {
    Scratch s;
    EXPECT_EQ(freeImageTarget(s.path(), "/images/disk.vhd"), s.path() / "disk.vhd.img");
    s.touch("disk.vhd.img");
    EXPECT_EQ(freeImageTarget(s.path(), "/images/disk.vhd"), s.path() / "1disk.vhd.img");
    std::filesystem::create_directory(s.path() / "1disk.vhd.img");  // a folder takes the name too
    EXPECT_EQ(freeImageTarget(s.path(), "/images/disk.vhd"), s.path() / "2disk.vhd.img");
    // The link's target does not exist, so a check that follows links would call this name free.
    std::filesystem::create_symlink(s.path() / "nowhere", s.path() / "2disk.vhd.img");  // a dangling link too
    EXPECT_EQ(freeImageTarget(s.path(), "/images/disk.vhd"), s.path() / "3disk.vhd.img");
}

struct NameCase {
    const char* name;
    const char* imagePath;
    const char* expected;
};

class FreeImageNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FreeImageNames, StayInsideTheFolder) {
    Scratch s;
    const auto target = freeImageTarget(s.path(), GetParam().imagePath);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, s.path() / GetParam().expected);
    // Comparing the parent as well catches a name that climbs out of the folder, which a path
    // ending in two dots could otherwise cause.
    EXPECT_EQ(target->parent_path(), s.path());
}

// The first four paths have no folder part or no usable last name and get the fixed name; the
// other two keep theirs, backslash, blanks and capitals included. The lambda makes NameCase::name
// part of the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, FreeImageNames,
    ::testing::Values(NameCase{"NoFolderPart", "disk.vhd", "Recovered_diskimg.img"},
                      NameCase{"TrailingSeparator", "/images/", "Recovered_diskimg.img"},
                      NameCase{"DotDot", "/images/..", "Recovered_diskimg.img"},
                      NameCase{"Dot", "/images/.", "Recovered_diskimg.img"},
                      NameCase{"BackslashIsAnOrdinaryCharacter", "/images/a\\b.vhd", "a\\b.vhd.img"},
                      NameCase{"NameWithBlanks", "/images/my disk.VHD", "my disk.VHD.img"}),
    [](const ::testing::TestParamInfo<NameCase>& i) { return std::string{i.param.name}; });

// The number also goes in front of the fixed name, so a second image without a usable name does
// not collide with the first.
TEST(FreeImageTarget, NumbersTheFixedNameToo) {
    Scratch s;
    s.touch("Recovered_diskimg.img");
    EXPECT_EQ(freeImageTarget(s.path(), "disk.vhd"), s.path() / "1Recovered_diskimg.img");
}

TEST(ImageProgressLine, MegabytesRoundedDownAndGigabytesWithSixDecimals) {
    EXPECT_EQ(imageProgressLine(10 * MiB, 10 * MiB), "10 MB of 10 MB or 0.009766 GB of 0.009766 GB Saved");
    EXPECT_EQ(imageProgressLine(5 * MiB, 12 * MiB), "5 MB of 12 MB or 0.004883 GB of 0.011719 GB Saved");
    // One byte short of 2 MiB still shows 1 MB, while the gigabyte figure rounds to 0.001953. The
    // total of 2^31 bytes is 2048 MB, or exactly 2 GB.
    EXPECT_EQ(imageProgressLine(2 * MiB - 1, 1ull << 31), "1 MB of 2048 MB or 0.001953 GB of 2.000000 GB Saved");
    EXPECT_EQ(imageProgressLine(0, 0), "0 MB of 0 MB or 0.000000 GB of 0.000000 GB Saved");
}

TEST(FileSystemSpaceProbe, ReservesAndReleasesWithoutLeavingTheProbe) {
    Scratch s;
    FileSystemSpaceProbe probe;
    EXPECT_EQ(probe.probe(s.path() / "disk.vhd.img", 4 * MiB), ProbeOutcome::Fits);
    EXPECT_EQ(probe.probe(s.path() / "disk.vhd.img", 0), ProbeOutcome::Fits);
    // More than any file system here holds.
    EXPECT_EQ(probe.probe(s.path() / "disk.vhd.img", 1ull << 62), ProbeOutcome::DiskFull);
    // Checked after all three calls, so it also covers the probe that ran out of space.
    EXPECT_TRUE(namesIn(s.path()).empty());
}

TEST(FileSystemSpaceProbe, AFolderThatIsNotThereCannotTakeTheFile) {
    Scratch s;
    FileSystemSpaceProbe probe;
    // The missing parent folder must be told apart from a full disk, since the page reports the
    // two with different messages.
    EXPECT_EQ(probe.probe(s.path() / "missing" / "disk.vhd.img", MiB), ProbeOutcome::CannotCreate);
}

// Reads the whole file in binary. A file that cannot be opened gives an empty result, so
// comparisons with non-empty content fail rather than pass by accident.
platform::Bytes contentOf(const std::filesystem::path& p) {
    std::ifstream in{p, std::ios::binary};
    std::vector<char> c{std::istreambuf_iterator<char>(in), {}};
    platform::Bytes b(c.size());
    std::memcpy(b.data(), c.data(), c.size());
    return b;
}

TEST(ImageOutputFile, ZeroPiecesBecomeHolesThatReadAsZeros) {
    Scratch s;
    const auto path = s.path() / "out.img";
    ImageOutputFile out;
    ASSERT_EQ(out.create(path), 0);
    platform::Bytes zeros(MiB);
    platform::Bytes data(MiB, std::byte{0x5A});
    // Out of order, as the copier's threads finish them.
    ASSERT_EQ(out.writeAt(2 * MiB, zeros), 0);
    ASSERT_EQ(out.writeAt(0, data), 0);
    ASSERT_EQ(out.writeAt(MiB, zeros), 0);
    // The last two MiB are zeros, so if they are left as holes it is this call that must give the
    // file its full 3 MiB length.
    ASSERT_EQ(out.finish(3 * MiB), 0);
    platform::Bytes expected = data;
    // Growing the vector appends zero bytes, which is what the holes must read as.
    expected.resize(3 * MiB);
    EXPECT_EQ(contentOf(path), expected);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. One MiB of real data plus file system overhead stays
    // under the limit; a fully written file would take 3 MiB.
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 2 * MiB) << "the zeros were written out";
}

// Two MiB are written and the length is given as one, so finish has to shorten the file as well as
// extend it.
TEST(ImageOutputFile, FinishCutsWhatLiesBeyondTheLength) {
    Scratch s;
    const auto path = s.path() / "out.img";
    ImageOutputFile out;
    ASSERT_EQ(out.create(path), 0);
    const platform::Bytes data(MiB, std::byte{0x11});
    ASSERT_EQ(out.writeAt(0, data), 0);
    ASSERT_EQ(out.writeAt(MiB, data), 0);
    ASSERT_EQ(out.finish(MiB), 0);
    EXPECT_EQ(contentOf(path), data);
}

TEST(ImageOutputFile, NeverWritesThroughALinkOrOverAFile) {
    Scratch s;
    const auto victim = s.touch("victim");
    std::filesystem::create_symlink(victim, s.path() / "link.img");
    ImageOutputFile viaLink;
    // The result is an errno value. EEXIST shows that the link itself counts as an existing name
    // and is not followed to its target.
    EXPECT_EQ(viaLink.create(s.path() / "link.img"), EEXIST);
    ImageOutputFile overFile;
    EXPECT_EQ(overFile.create(victim), EEXIST);
    // Still the single byte from touch, so neither attempt emptied or changed the file.
    EXPECT_EQ(contentOf(victim).size(), 1u);
}

// --- SaveDiskImageThread, on the scan-mode page's logic ----------------------------------------

class FixedProbe final : public FreeSpaceProbe {
public:
    explicit FixedProbe(ProbeOutcome o) : outcome_{o} {}
    // Answers without looking at the path or size and without touching the disk, so a full disk
    // can be tested on any machine.
    ProbeOutcome probe(const std::filesystem::path&, std::uint64_t) override { return outcome_; }

private:
    ProbeOutcome outcome_;
};

// What the page showed, in order.
class ControlLog final : public ControlListener {
public:
    explicit ControlLog(PageControls& c) : c_{c} { c.setListener(this); }
    void controlChanged(int id) override {
        // The text is read at the moment of the change and is not filtered for repeats, so the
        // tests can count the status lines.
        if (id == DriveParsingModes::kStatus) status.push_back(c_.text(id));
        if (id == DriveParsingModes::kProgress) {
            const ControlState& s = c_.state(id);
            const std::array<std::int64_t, 3> now{s.rangeLow, s.rangeHigh, s.position};
            // Showing and hiding the bar is a change too; only its values are logged.
            if (progress.empty() || progress.back() != now) progress.push_back(now);
        }
    }
    std::vector<std::string> status;
    std::vector<std::array<std::int64_t, 3>> progress;

private:
    PageControls& c_;
};

class SaveDiskImage : public ::testing::Test {
protected:
    // Source image and saved copy live in separate folders, so a listing of the target shows only
    // what saving left there.
    Scratch images, out;
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    platform::DirectDispatcher dispatcher;
    RecordingOpener desktop;
    ScriptedChooser chooser;
    FileSystemSpaceProbe realProbe;
    WorkerRegistry workers;
    std::unique_ptr<FreeSpaceProbe> fixedProbe;
    RecordingChain chain;

    PageServices services(FreeSpaceProbe& probe) {
        return PageServices{app, messages, dispatcher, desktop, chooser, probe, workers, ProductPages{}};
    }

    // Builds the image, chooses it on a first page and opens the scan-mode page on it.
    struct Pages {
        // Members are initialised in this order, and it matters: modes is built on first, and log
        // attaches to the controls of modes.
        PageServices services;
        VhdInputDialog first;
        DriveParsingModes modes;
        ControlLog log;
        Pages(PageServices s, PageChain& chain)
            : services{s}, first{services, chain}, modes{services, chain, first}, log{modes.controls} {}
    };
    // Leaves the page ready to save: the image is written and chosen, and the save box is ticked.
    // The probe is passed in because it is the part that varies between tests.
    std::unique_ptr<Pages> open(const test::SparseDisk& disk, FreeSpaceProbe& probe) {
        const auto path = test::writeFile(images.path() / "disk.vhd", test::buildDynamicVhd(disk));
        auto p = std::make_unique<Pages>(services(probe), chain);
        p->first.OnInitDialog();
        // The scripted chooser needs its answer queued before OnBrowse asks for it.
        chooser.queueFile(path);
        p->first.OnBrowse();
        p->modes.OnInitDialog();
        // Ticking the box and running its handler are two separate steps here, and both are needed
        // to act as a user's click.
        p->modes.controls.userSetChecked(DriveParsingModes::kSaveImageCheck, true);
        p->modes.OnSaveImageCheck();
        return p;
    }
    // Queues the target folder first, because ChooseDiskImageTarget asks for it, then polls until
    // the saving has ended. The 30-second limit turns a stuck thread into a failure instead of a
    // hung test run.
    void saveAndWait(DriveParsingModes& modes) {
        chooser.queueFolder(out.path());
        modes.ChooseDiskImageTarget();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (modes.isSaving() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_FALSE(modes.isSaving());
    }
};

TEST_F(SaveDiskImage, TenMebibytesGoInTwoPiecesWithTheProgressOfTheSecond) {
    // Blocks 0 and 3 cover 0 to 2 MiB and 6 to 8 MiB, so both 5 MiB pieces mix stored data with
    // unallocated space.
    const test::SparseDisk disk{.diskBytes = 10 * MiB, .blockBytes = 2 * MiB, .allocatedBlocks = {0, 3}};
    auto p = open(disk, realProbe);
    saveAndWait(p->modes);
    const auto file = out.path() / "disk.vhd.img";
    EXPECT_EQ(contentOf(file), disk.expected(0, 10 * MiB));
    EXPECT_EQ(p->log.status, (std::vector<std::string>{"5 MB of 10 MB or 0.004883 GB of 0.009766 GB Saved",
                                                       "10 MB of 10 MB or 0.009766 GB of 0.009766 GB Saved",
                                                       "Image Saved,Choose any one of the mode and click next."}));
    // The bar's default range while hidden, then the copy's range and its one move.
    EXPECT_EQ(p->log.progress,
              (std::vector<std::array<std::int64_t, 3>>{{0, 100, 0}, {0, 20480, 0}, {0, 20480, 20480}}));
    // The shared state must hold no reader and no size once the save is over.
    EXPECT_EQ(app.currentReader, nullptr);
    EXPECT_EQ(app.totalSectors, 0u);
    EXPECT_FALSE(p->modes.controls.isVisible(DriveParsingModes::kProgress));
    EXPECT_TRUE(p->modes.controls.isEnabled(DriveParsingModes::kNext));
}

TEST_F(SaveDiskImage, TheLastPieceIsCutToTheDisksEnd) {
    // Block 5 covers 10 to 12 MiB, so the shortened last piece carries real data and not just
    // zeros.
    const test::SparseDisk disk{.diskBytes = 12 * MiB, .blockBytes = 2 * MiB, .allocatedBlocks = {1, 5}};
    auto p = open(disk, realProbe);
    saveAndWait(p->modes);
    const auto content = contentOf(out.path() / "disk.vhd.img");
    EXPECT_EQ(content.size(), 12'582'912u);
    EXPECT_EQ(content, disk.expected(0, 12 * MiB));
    // Pieces of 5, 5 and 2 MiB give three progress lines, and the closing text makes four.
    EXPECT_EQ(p->log.status.size(), 4u);
    EXPECT_EQ(p->log.status[2], "12 MB of 12 MB or 0.011719 GB of 0.011719 GB Saved");
}

TEST_F(SaveDiskImage, AFullTargetEndsBeforeAnythingIsWritten) {
    FixedProbe full{ProbeOutcome::DiskFull};
    const test::SparseDisk disk{.diskBytes = 10 * MiB, .blockBytes = 2 * MiB, .allocatedBlocks = {0}};
    auto p = open(disk, full);
    saveAndWait(p->modes);
    EXPECT_EQ(messages.texts().back(), "Insufficient Disk Space in saving Location");
    EXPECT_TRUE(namesIn(out.path()).empty());
    EXPECT_TRUE(p->log.status.empty());
    EXPECT_EQ(app.currentReader, nullptr);
    // The controls must come back after a failure, so that the user can choose another folder or
    // leave the page.
    for (const int id : {DriveParsingModes::kNext, DriveParsingModes::kBack, DriveParsingModes::kSaveImage,
                         DriveParsingModes::kSaveImageCheck})
        EXPECT_TRUE(p->modes.controls.isEnabled(id)) << id;
}

TEST_F(SaveDiskImage, ATargetThatCannotBeCreatedIsReported) {
    // The target folder exists and is usable, so the message can only come from the probe's
    // answer.
    FixedProbe cannot{ProbeOutcome::CannotCreate};
    const test::SparseDisk disk{.diskBytes = 10 * MiB, .blockBytes = 2 * MiB, .allocatedBlocks = {0}};
    auto p = open(disk, cannot);
    saveAndWait(p->modes);
    EXPECT_EQ(messages.texts().back(), "File cannot be Created");
    EXPECT_TRUE(namesIn(out.path()).empty());
    EXPECT_TRUE(p->modes.controls.isEnabled(DriveParsingModes::kBack));
}

TEST_F(SaveDiskImage, WithoutAChosenImageThereIsNoReader) {
    // open() is skipped on purpose: no image is chosen, so the save gets a target folder but has
    // nothing to read.
    auto p = std::make_unique<Pages>(services(realProbe), chain);
    p->first.OnInitDialog();
    p->modes.OnInitDialog();
    saveAndWait(p->modes);
    EXPECT_EQ(messages.texts().back(), "Information lost, please click Back button and parse again");
    EXPECT_TRUE(p->modes.controls.isEnabled(DriveParsingModes::kNext));
    EXPECT_TRUE(namesIn(out.path()).empty());
}

TEST_F(SaveDiskImage, ACopyThatFindsItsNameTakenDoesNotOverwrite) {
    const test::SparseDisk disk{.diskBytes = 10 * MiB, .blockBytes = 2 * MiB, .allocatedBlocks = {0}};
    // The name is free when chosen, taken when the copy starts: the probe makes it appear.
    class Racer final : public FreeSpaceProbe {
    public:
        // Runs after the free name was picked and before the copy creates its file, which is
        // exactly the gap this test needs.
        ProbeOutcome probe(const std::filesystem::path& target, std::uint64_t) override {
            std::ofstream{target} << "someone else's";
            return ProbeOutcome::Fits;
        }
    } racer;
    auto p = open(disk, racer);
    saveAndWait(p->modes);
    EXPECT_EQ(messages.texts().back(), "Disk Image file cannot be created");
    // Fourteen bytes is the length of the racer's text, so its file was neither emptied nor
    // replaced.
    EXPECT_EQ(contentOf(out.path() / "disk.vhd.img").size(), 14u);
}

}  // namespace
}  // namespace dh::wizard
