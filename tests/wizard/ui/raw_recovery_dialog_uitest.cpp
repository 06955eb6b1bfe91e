// The carving page reached through the volume list's "RAW" choice, on a disk whose volume
// holds real media files (the carve fixture): carving with the default list, the tree by
// type with counts, the label click, Save of checked items, Stop, Pause and Resume, the
// refusals; and the signature editor writing records.
#include "wizard/ui/raw_recovery_dialog.h"

#include <QComboBox>
#include <QListWidget>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "carving/signature_record.h"
#include "platform/sha256.h"
#include "support/carve_truth.h"
#include "support/fixture_paths.h"
#include "wizard/ui/raw_setting_dlg.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;
using P = wizard::PopulateDriveDlg;
using R = wizard::RawRecoveryDialog;
using S = wizard::RawSettingDlg;

// The volume starts 2048 * 512 = 1,048,576 bytes into the disk. The same number places the image
// in the file and is added to each fixture offset to get the expected file names, so the two uses
// must stay equal.
constexpr std::uint64_t kVolumeStart = 2048 * 512;

// Reads the file whole and in binary mode, so the hashes below see the exact bytes. A file that
// can't be opened gives an empty string and not an error.
std::string readAll(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// A disk with one MBR entry at sector 2048 whose 8 MiB are the carve fixture's image; named
// .vhd so the first page reads it as a fixed disk.
fs::path writeDisk(const fs::path& folder, const fs::path& carveImage) {
    const auto path = folder / "carve.vhd";
    std::array<std::uint8_t, 512> mbr{};
    // The first of the four MBR partition entries lies at byte 446. The type is at its byte 4, the
    // first sector at 8 and the sector count at 12.
    std::uint8_t* p = mbr.data() + 446;
    p[4] = 0x07;
    // The count covers the image exactly: 16,384 * 512 bytes = 8 MiB. An image of another size
    // needs another count here.
    const std::uint32_t start = 2048, count = 16384;
    // Both numbers are stored little-endian, lowest byte first: 2048 (0x800) becomes 00 08 00 00
    // and 16,384 (0x4000) becomes 00 40 00 00.
    for (int b = 0; b < 4; ++b) {
        p[8 + b] = static_cast<std::uint8_t>(start >> (8 * b));
        p[12 + b] = static_cast<std::uint8_t>(count >> (8 * b));
    }
    // The 55 AA mark in the last two bytes is what makes the sector count as an MBR.
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    const std::string volume = readAll(carveImage);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::pwrite(fd, mbr.data(), mbr.size(), 0), 512);
    // Nothing is written between the MBR and this offset, so that gap reads as zeros.
    EXPECT_EQ(::pwrite(fd, volume.data(), volume.size(), static_cast<off_t>(kVolumeStart)),
              static_cast<ssize_t>(volume.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(kVolumeStart + volume.size())), 0);
    ::close(fd);
    return path;
}

// Lists the direct children only, in the tree's order, and converts their UTF-16 labels to UTF-8
// so that they compare with plain literals.
std::vector<std::string> childTexts(const controls::CXHtmlTree& tree, controls::TreeItem item) {
    std::vector<std::string> texts;
    for (const controls::TreeItem c : tree.children(item))
        texts.push_back(QString::fromStdU16String(tree.GetItemText(c)).toStdString());
    return texts;
}

// Shared by the carving tests and the refusal cases. The chain is built from the run, so the run
// has to be declared before it.
class CarvingPage : public ::testing::Test {
protected:
    WizardRun run;
    PageChainDriver chain{run};
    ScratchFolder scratch;
    fs::path fixtures = fixturesDir() / "carve";

    void SetUp() override {
        // The marker file means the fixtures could not be made, which skips the test. With neither
        // marker nor image the next line fails it instead, so a broken fixture folder does not
        // pass unnoticed.
        if (fs::exists(fixtures / "MISSING")) GTEST_SKIP() << "carve fixtures not made: tools missing";
        ASSERT_TRUE(fs::exists(fixtures / "carve.raw")) << fixtures;
    }

    // The volume list's row 0 treated as "RAW", then Next; `end` typed into the end sector
    // field when given.
    wizard::ui::RawRecoveryDialog* open(const QString& end = {}) {
        auto* modes = chain.toScanMode(writeDisk(scratch.path(), fixtures / "carve.raw"), true);
        if (!modes) return nullptr;
        auto* volumes = chain.toVolumeList(*modes);
        if (!volumes) return nullptr;
        // The row is clicked before anything is typed, because selecting a row fills the start,
        // end and file system fields and would overwrite an earlier entry.
        PageChainDriver::clickRow(*volumes, 0);
        // Turns on the override, so that the values in those fields replace the row's own when
        // Next is clicked.
        click(*volumes, P::kCustomSettings);
        if (!chooseItem(volumes->widgetAs<QComboBox>(P::kTreatAs), "RAW")) return nullptr;
        if (!end.isEmpty()) typeInto(*volumes, P::kEnd, end);
        click(*volumes, P::kNext);
        auto* page = chain.find<wizard::ui::RawRecoveryDialog>();
        if (page) EXPECT_FALSE(volumes->isVisible());
        return page;
    }

    // Waits for both the page and its worker to be idle, so that the results can be read without
    // the worker still changing them. Returns false if the click was not taken or the wait gave
    // up.
    bool parseAndWait(wizard::ui::RawRecoveryDialog& page) {
        if (!click(page, R::kParse)) return false;
        return waitFor([&] { return !page.logic().busy() && !page.logic().workerBusy(); });
    }
};

TEST_F(CarvingPage, OpensWithTheDefaultListAndHiddenProgress) {
    auto* page = open();
    ASSERT_NE(page, nullptr);
    const auto& c = page->logic().controls;
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(fs::path{c.text(R::kSignatureFile)}.filename(), "FileSetting.txt");
    EXPECT_TRUE(fs::exists(c.text(R::kSignatureFile))) << "the build writes the default list next to the program";
    // The box starts checked; the refusal cases depend on this when they click it once to clear
    // it.
    EXPECT_TRUE(c.isChecked(R::kLoadDefault));
    for (const int id : {R::kProgress, R::kPause, R::kResume, R::kStop, R::kOutputFolder, R::kChooseFolder})
        EXPECT_FALSE(c.isVisible(id)) << id;
    EXPECT_EQ(c.text(R::kStatus), "Please select parse button to scan the default file.");
}

TEST_F(CarvingPage, CarvesTheVolumeIntoATreeByTypeAndSavesCheckedFiles) {
    auto* page = open();
    ASSERT_NE(page, nullptr);
    // Drops the boxes shown on the way to this page, since the list is compared as a whole below.
    run.messages.clear();
    ASSERT_TRUE(parseAndWait(*page));
    auto& logic = page->logic();
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"done.."});
    // This text has no full stop at its end, while the status after a refused parse has one. The
    // two are compared exactly.
    EXPECT_EQ(logic.controls.text(R::kStatus), "Scanning processing done.Select save button to save the data");
    // Parse stays off after a finished run; only Save and Back come back.
    EXPECT_FALSE(logic.controls.isEnabled(R::kParse));
    EXPECT_TRUE(logic.controls.isEnabled(R::kSave));
    EXPECT_TRUE(logic.controls.isEnabled(R::kBack));

    controls::CXHtmlTree& tree = logic.treeControl();
    const controls::TreeItem root = tree.rootItem();
    ASSERT_NE(root, controls::kNoItem);
    EXPECT_EQ(tree.GetItemText(root), u"RAW RECOVERY ");
    // The count in brackets appears only on types that have files; Audio and Video are listed
    // without one.
    EXPECT_EQ(childTexts(tree, root),
              (std::vector<std::string>{"Pictures (4)", "Documents (1)", "Archives (1)", "Audio", "Video"}));

    // The label click: the root lists nothing (its children are type nodes), a type node its files.
    tree.leftButtonDown(root, controls::kHitOnLabel);
    EXPECT_TRUE(logic.listRows().empty());
    EXPECT_EQ(page->fileList()->count(), 0);
    const controls::TreeItem pictures = tree.children(root)[0];
    tree.leftButtonDown(pictures, controls::kHitOnLabel);
    const auto truth = readCarveTruth(fixtures / "carve.files.tsv");
    std::vector<std::string> expected;
    // A carved file is named by its byte offset on the disk, not in the volume, then a space and
    // the extension. A jpg at volume offset 4096 would be 1,048,576 + 4096, so "1052672 .jpg".
    // Files the truth list marks as not aligned are not expected.
    for (const char* ext : {"jpg", "png", "gif", "bmp"})
        for (const PlacedFile& f : truth)
            if (f.aligned && f.extension == ext) expected.push_back(std::to_string(kVolumeStart + f.offset) + " ." + ext);
    std::vector<std::string> listed;
    for (int i = 0; i < page->fileList()->count(); ++i) listed.push_back(page->fileList()->item(i)->text().toStdString());
    // The expected names are grouped by extension, so both lists are sorted and the page's own
    // order is not tested.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    // Save of the checked type node: its files, each as the original where its size is known.
    tree.SetCheck(pictures, true);
    const fs::path out = scratch.path() / "out";
    // The chooser answers from its queue, so the folder has to be queued before Save is clicked;
    // an empty queue counts as a cancelled choice.
    run.chooser.queueFolder(out);
    run.messages.clear();
    ASSERT_TRUE(click(*page, R::kSave));
    ASSERT_TRUE(waitFor([&] { return !logic.busy() && !logic.workerBusy(); }));
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"work done"});
    // Counts every entry in the folder, so a stray extra file fails the test as well as a lost
    // one. The 4 matches "Pictures (4)".
    std::size_t saved = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator{out}) ++saved;
    EXPECT_EQ(saved, 4u);
    for (const PlacedFile& f : truth) {
        // Only the Pictures node was checked, so the pdf is not in the folder. Files without an
        // exact size are left out because their bytes need not match the original's hash.
        if (!f.aligned || !f.exact || f.extension == "pdf") continue;
        const fs::path file = out / (std::to_string(kVolumeStart + f.offset) + " ." + f.extension);
        ASSERT_TRUE(fs::exists(file)) << file;
        const std::string bytes = readAll(file);
        EXPECT_EQ(platform::sha256Hex(std::as_bytes(std::span{bytes})), f.sha256) << f.name;
    }
}

TEST_F(CarvingPage, StopEndsTheCarveAndPauseResumeAreCounted) {
    auto* page = open();
    ASSERT_NE(page, nullptr);
    auto& logic = page->logic();
    // The worker is held at its first trip to this thread, before the scan begins.
    run.dispatcher.holdAtCall(1);
    ASSERT_TRUE(click(*page, R::kParse));
    // From here until the release the worker stands still, so the button checks below can't race
    // with the scan.
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    EXPECT_TRUE(logic.busy());
    for (const int id : {R::kBack, R::kSave, R::kParse, R::kSetting, R::kChooseFile, R::kSignatureFile})
        EXPECT_FALSE(page->widget(id)->isEnabled()) << id;
    click(*page, R::kPause);
    EXPECT_EQ(logic.controls.text(R::kStatus), "Pause button pressed.");
    // Pause raises the gate's count to 1 and Resume brings it back to 0. The gate must be open
    // again before the release, or the worker could wait there and never finish.
    EXPECT_EQ(logic.pauseGate().pauseCount(), 1);
    click(*page, R::kResume);
    EXPECT_EQ(logic.controls.text(R::kStatus), "Resume button pressed.");
    EXPECT_EQ(logic.pauseGate().pauseCount(), 0);
    // Stop is pressed while the worker is still held, so the scan finds the request already made
    // when it starts.
    click(*page, R::kStop);
    EXPECT_EQ(logic.controls.text(R::kStatus), "Stop button pressed.Please wait for the process to stop");
    // Cleared before the release, so that the closing box is the only one left to compare.
    run.messages.clear();
    run.dispatcher.release();
    ASSERT_TRUE(waitFor([&] { return !logic.busy() && !logic.workerBusy(); }));
    // Stopped before its first sector: the type nodes and no file; "done.." all the same.
    EXPECT_TRUE(logic.engine()->carvedFiles().empty());
    EXPECT_EQ(childTexts(logic.treeControl(), logic.treeControl().rootItem()),
              (std::vector<std::string>{"Pictures", "Documents", "Archives", "Audio", "Video"}));
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"done.."});
    EXPECT_FALSE(logic.controls.isVisible(R::kStop));
}

// One refused parse: what is set up before the click and the one message it must end with.
struct RefusalCase {
    const char* name;
    bool loadDefault;
    std::string listBytes;  // written as the user's list; empty: the edit is emptied
    std::string message;
    // The default lets a case leave this out, and open() then keeps the end sector the row filled
    // in.
    QString end = {};       // typed into the volume list's end sector field
};

// Makes gtest print the case's name in place of its raw bytes, which include a list of NUL
// characters.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CarvingRefusals : public CarvingPage, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CarvingRefusals, EndTheParseWithAMessage) {
    const RefusalCase& c = GetParam();
    auto* page = open(c.end);
    ASSERT_NE(page, nullptr);
    // The box is checked when the page opens, so a single click clears it.
    if (!c.loadDefault) click(*page, R::kLoadDefault);
    QString list;
    if (!c.listBytes.empty()) {
        const fs::path path = scratch.path() / "user.txt";
        // The word "folder" is a marker and not file content: it puts a directory at the path.
        if (c.listBytes == "folder") fs::create_directory(path);  // a path that opens as no file
        else std::ofstream{path, std::ios::binary} << c.listBytes;
        list = QString::fromStdString(path.string());
    }
    // Typed in every case, because the field otherwise still holds the path of the default list.
    typeInto(*page, R::kSignatureFile, list);
    run.messages.clear();
    ASSERT_TRUE(click(*page, R::kParse));
    // There is no wait here: a refusal must be complete, box included, by the time the click
    // returns.
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{c.message});
    const auto& controls = page->logic().controls;
    EXPECT_FALSE(page->logic().busy());
    // A refusal leaves the buttons as a finished run does, with Parse off and Back on.
    EXPECT_FALSE(controls.isEnabled(R::kParse));
    EXPECT_TRUE(controls.isEnabled(R::kBack));
    EXPECT_FALSE(controls.isVisible(R::kProgress));
    EXPECT_EQ(controls.text(R::kStatus), "Scanning processing done.Select save button to save the data.");
}

// One record takes 177 bytes. A list of 100 bytes is shorter than one record and is refused even
// with the default list checked. The 177-byte list is one record long, so that case gets as far as
// the volume, whose end sector of 0 leaves it no size. The names become part of the test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Parse, CarvingRefusals, ::testing::Values(
    RefusalCase{"NoListAtAll", false, "", "Enter the info file first.."},
    RefusalCase{"UserListOfHundredBytes", true, std::string(100, 'x'), "Please select a valid file.."},
    RefusalCase{"ZeroSizeVolume", false, std::string(177, '\0'), "zero size volume..", "0"},
    RefusalCase{"UserListIsAFolder", false, "folder", "Cannot open the selected file"}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(SignatureEditor, ThreeSavesWriteThreeRecords) {
    WizardRun run;
    ScratchFolder scratch;
    // The editor uses the run's context and has no parent, so it is declared after the run and
    // destroyed before it.
    wizard::ui::RawSettingDlg editor(run.context, nullptr);
    editor.show();
    const fs::path list = scratch.path() / "mine.txt";
    // The old text gives the file a size, so that the 0 bytes checked after the choice show that
    // choosing the file emptied it.
    std::ofstream{list} << "an old list that the choice empties";
    run.messages.clear();
    // No path has been chosen yet, so this Save must be refused.
    click(editor, S::kSave);
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"Select valid file to save the entries."});
    run.chooser.queueSaveFile(list);
    ASSERT_TRUE(click(editor, S::kChoosePath));
    EXPECT_EQ(editor.logic().controls.text(S::kPath), list.string());
    EXPECT_EQ(fs::file_size(list), 0u);
    typeInto(editor, S::kExtension, "png");
    typeInto(editor, S::kStartSignature, "0x89,0x50,0x4E,0x47");
    // Mixes what the parser has to accept: upper and lower case, no 0x, a space and an empty
    // piece. The nine pieces between commas give eight bytes, because the empty one is dropped,
    // and ae lands at index 4.
    typeInto(editor, S::kEndSignature, "49,45,4e,44, ae,,42,60,82");
    // The 0 typed here is read back as -1 below.
    typeInto(editor, S::kSizeFieldOffset, "0");
    typeInto(editor, S::kApproximateSize, "10485760");
    typeInto(editor, S::kTypeName, "Pictures");
    ASSERT_TRUE(click(editor, S::kIncludesHeader));
    run.messages.clear();
    // The fields are not typed again between the saves, so a save must leave them filled in.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(click(editor, S::kSave));
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>(3, "everything initialized well....."));
    editor.close();
    // 3 * 177 = 531 bytes: each Save adds a record behind the last one and does not overwrite it.
    EXPECT_EQ(fs::file_size(list), 531u);
    const std::string bytes = readAll(list);
    const auto records = carving::readSignatureList(std::as_bytes(std::span{bytes}), carving::SignatureListKind::User);
    // Stops the test with the reader's own error text, before the records are used.
    ASSERT_TRUE(records) << records.error().what;
    ASSERT_EQ(records->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& r = (*records)[i];
        EXPECT_EQ(r.recordIndex, i);
        EXPECT_EQ(r.startLength, 4);
        EXPECT_EQ(r.endLength, 8);
        EXPECT_EQ(r.endBytes[4], 0xAE);
        EXPECT_EQ(r.sizeFieldOffset, -1);
        EXPECT_EQ(r.sizeIncludesHeader, 1);
        EXPECT_EQ(r.typeNameText(), u"Pictures");
    }
}

TEST(SignatureEditor, RefusesAnEmptyExtensionAndACancelledChoice) {
    WizardRun run;
    ScratchFolder scratch;
    wizard::ui::RawSettingDlg editor(run.context, nullptr);
    editor.show();
    run.messages.clear();
    // The click itself succeeds although the choice is cancelled; the refusal shows only in the
    // message.
    ASSERT_TRUE(click(editor, S::kChoosePath));  // cancelled: the chooser's queue is empty
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"File can not be created"});
    const fs::path list = scratch.path() / "mine.txt";
    run.chooser.queueSaveFile(list);
    ASSERT_TRUE(click(editor, S::kChoosePath));
    // The extension is left untyped while a start signature is given, so the message below can
    // only be about the extension.
    typeInto(editor, S::kStartSignature, "0x89,0x50");
    run.messages.clear();
    ASSERT_TRUE(click(editor, S::kSave));
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"extention length is zero.."});
    // The choice had already emptied the file, so a size of 0 shows that the refused Save wrote no
    // part of a record.
    EXPECT_EQ(fs::file_size(list), 0u);
}

}  // namespace
}  // namespace dh::test
