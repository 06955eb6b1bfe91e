// The volume-list page on the fixture images and on small disks whose partition table the
// test writes: the rows of an MBR and a GPT disk, the overrides, Add Custom Volume, Filter
// Entries, Next, and the sector scan with Stop and Back.
#include "wizard/ui/populate_drive_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>

#include <fcntl.h>
#include <unistd.h>

#include <QHeaderView>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "wizard/ui/raw_recovery_dialog.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

using P = wizard::PopulateDriveDlg;
using Row = std::array<std::string, 4>;

// Reads the table from the top row down, so a comparison with the result pins the order of the
// rows as well as their text. A cell that was given no item would be a null pointer here, so the
// page has to fill four columns in each row it adds.
std::vector<Row> rowsOf(wizard::ui::PopulateDriveDlg& page) {
    std::vector<Row> out;
    QTableWidget* list = page.list();
    for (int r = 0; r < list->rowCount(); ++r) {
        Row row;
        for (int c = 0; c < 4; ++c) row[static_cast<std::size_t>(c)] = list->item(r, c)->text().toStdString();
        out.push_back(row);
    }
    return out;
}

QString textOf(wizard::ui::PageWindow& page, int id) {
    if (auto* l = page.widgetAs<QLabel>(id)) return l->text();
    if (auto* e = page.widgetAs<QLineEdit>(id)) return e->text();
    return "<none>";
}

// The parts of a partition entry that the tests vary, in the order of their initialiser lists:
// {0x07, 2048, 204800} is type 0x07, starting at sector 2,048, 204,800 sectors long.
struct MbrEntry {
    std::uint8_t type;
    std::uint32_t firstLba;
    std::uint32_t sectorCount;
};

// A disk of `sectors` sectors, sparse, whose MBR holds the entries; named .vhd so that the
// first page reads it as a fixed disk.
std::filesystem::path writeMbrDisk(const std::filesystem::path& folder, std::uint64_t sectors,
                                   std::initializer_list<MbrEntry> entries) {
    // The name is fixed, so a second call with the same folder replaces the first disk. Each test
    // has its own scratch folder and writes one disk into it.
    const auto path = folder / "table.vhd";
    // Zeroed, so table slots without an entry keep type 0, which marks an unused slot in an MBR.
    std::array<std::uint8_t, 512> mbr{};
    int i = 0;
    for (const MbrEntry& e : entries) {
        // The table starts at byte 446 with 16 bytes per entry. Four entries end at 446 + 64 =
        // 510, right where the signature begins, so a caller may pass four at most.
        std::uint8_t* p = mbr.data() + 446 + 16 * i++;
        p[4] = e.type;
        for (int b = 0; b < 4; ++b) {
            // MBR numbers are little-endian whatever the host is: first sector 2,048 (0x800)
            // becomes the bytes 00 08 00 00 at offset 8 of the entry, and the sector count follows
            // at offset 12 in the same way.
            p[8 + b] = static_cast<std::uint8_t>(e.firstLba >> (8 * b));
            p[12 + b] = static_cast<std::uint8_t>(e.sectorCount >> (8 * b));
        }
    }
    // The boot signature in the last two bytes, by which a sector is recognised as an MBR.
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, mbr.data(), mbr.size(), 0), 512);
    // Grows the file to its full size after the one written sector. The rest is a hole that reads
    // as zeros: 206,848 sectors report 105,906,176 bytes but take up hardly any space. The volumes
    // therefore have no boot sectors, and what the list shows of them can come from the table
    // alone.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(sectors * 512)), 0);
    ::close(fd);
    return path;
}

// Gives each test a new application run, a driver that clicks through the pages before the list,
// and a folder for written disks. The driver refers to the run, so the run has to be declared
// before it.
class VolumeListUi : public ::testing::Test {
protected:
    WizardRun run;
    PageChainDriver chain{run};
    ScratchFolder scratch;

    // Goes from the first page over the scan-mode page to the volume list. The options are clicked
    // in between because they belong to the scan-mode page, which the last step leaves. Failure is
    // reported as null, since gtest's ASSERT macros cannot be used in a function that returns a
    // value; callers assert on the result before using it.
    wizard::ui::PopulateDriveDlg* open(const std::filesystem::path& image, bool gpt = false, bool advanced = false,
                                       bool doNotSkip = false) {
        auto* modes = chain.toScanMode(image, true, "64");
        if (!modes) return nullptr;
        if (gpt) click(*modes, wizard::DriveParsingModes::kGptFormat);
        if (advanced) click(*modes, wizard::DriveParsingModes::kAdvanceScan);
        if (doNotSkip) click(*modes, wizard::DriveParsingModes::kDoNotSkip);
        return chain.toVolumeList(*modes);
    }
    QComboBox* treatAs(wizard::ui::PopulateDriveDlg& page) { return page.widgetAs<QComboBox>(P::kTreatAs); }
};

// Sizes are whole MiB, at 2,048 sectors each: 24,576 / 2,048 = 12 for the FAT16 volume and 67,584
// / 2,048 = 33 for the FAT32 one. Logical volumes carry on the numbering of the primary ones and
// show their start counted from the beginning of the disk.
TEST_F(VolumeListUi, ListsTheVolumesOfAnMbrDiskFirstOnTop) {
    DH_REQUIRE_FIXTURES(fx);
    auto* page = open(fx.pathOf("mbr.raw"));
    ASSERT_NE(page, nullptr);
    // The script's layout: FAT16 24,576 sectors at 2,048; NTFS 16,384 at 26,624; in the
    // extended partition FAT32 67,584 at 45,056 and ext4 12,288 at 114,688.
    EXPECT_EQ(rowsOf(*page), (std::vector<Row>{{"0", "FAT16", "12   MB", "2048"},
                                               {"1", "NTFS", "8   MB", "26624"},
                                               {"2", "FAT32", "33   MB", "45056"},
                                               {"3", "extX", "6   MB", "114688"}}));
    EXPECT_EQ(textOf(*page, P::kStatus), "Select volume and click next button...");
    EXPECT_TRUE(page->widget(P::kProgress)->isHidden());
    EXPECT_TRUE(page->widget(P::kStop)->isHidden());
    EXPECT_TRUE(page->widget(P::kAddCustomVolume)->isHidden());
    EXPECT_TRUE(page->widget(P::kFilterEntries)->isEnabled());
    EXPECT_TRUE(page->widget(P::kCustomSettings)->isEnabled());
    // The override fields stay locked until Custom Settings is checked, although the check box
    // itself can already be used.
    EXPECT_FALSE(page->widget(P::kStart)->isEnabled());
    EXPECT_EQ(page->list()->horizontalHeaderItem(3)->text(), "START_SECTOR");
    QStringList items;
    for (int i = 0; i < treatAs(*page)->count(); ++i) items << treatAs(*page)->itemText(i);
    EXPECT_EQ(items, (QStringList{"EXTX", "FAT16", "FAT32", "FAT64", "HFS+", "NTFS", "RAW"}));
    EXPECT_EQ(button(*page, P::kFilterEntries)->toolTip(), "Filter volume entries.");
    EXPECT_EQ(button(*page, P::kAddCustomVolume)->toolTip(), "Add Custom Volume entry.");
    // The image ends in .raw, so the first page may have answered the choice with its own refusal
    // text. Anything else in the list would come from a page that should have stayed quiet.
    EXPECT_TRUE(run.messages.texts().empty() ||
                run.messages.texts() == std::vector<std::string>{"not a vhd file"});
}

TEST_F(VolumeListUi, ListsTheVolumesOfAGptDisk) {
    DH_REQUIRE_FIXTURES(fx);
    auto* page = open(fx.pathOf("gpt.raw"), true);
    ASSERT_NE(page, nullptr);
    // NTFS and exFAT are named and sized by their boot sectors (mkntfs gives the volume one
    // sector less than the partition: 24,575 sectors), the others by their GPT name and
    // their entry's first and last sector.
    EXPECT_EQ(rowsOf(*page), (std::vector<Row>{{"0", "NTFS", "11   MB", "2048"},
                                               {"1", "diskharbor fat32", "33", "26624"},
                                               {"2", "diskharbor ext4", "7", "96256"},
                                               {"3", "FAT64", "8  MB", "112640"}}));
    // The columns fill the list's width, and a long GPT name stays on one line.
    QTableWidget* list = page->list();
    int columns = 0;
    for (int c = 0; c < list->columnCount(); ++c) columns += list->horizontalHeader()->sectionSize(c);
    EXPECT_EQ(columns, list->viewport()->width());
    EXPECT_FALSE(list->wordWrap());
    EXPECT_EQ(list->rowHeight(1), list->rowHeight(0));
    EXPECT_TRUE(list->horizontalHeader()->defaultAlignment() & Qt::AlignLeft);
    EXPECT_FALSE(screenshot(*page, "3-volume-list-gpt").empty());
}

TEST_F(VolumeListUi, SelectingARowFillsTheOverrideFieldsAndTheFileSystem) {
    // The second entry has a type that the list does not know, and its 50 sectors are less than
    // one MiB. It covers both the "Unknown" name and the size that rounds down to 0.
    const auto disk = writeMbrDisk(scratch.path(), 2048 + 204800, {{0x07, 2048, 204800}, {0x99, 100, 50}});
    auto* page = open(disk);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(rowsOf(*page), (std::vector<Row>{{"0", "NTFS", "100   MB", "2048"}, {"1", "Unknown", "0   MB", "100"}}));

    PageChainDriver::clickRow(*page, 0);
    EXPECT_EQ(textOf(*page, P::kSelected), "0");
    EXPECT_EQ(textOf(*page, P::kStart), "2048");
    // The end is the last sector that belongs to the volume: 2,048 + 204,800 - 1 = 206,847.
    EXPECT_EQ(textOf(*page, P::kEnd), "206847");
    EXPECT_EQ(treatAs(*page)->currentText(), "NTFS");

    // This click has to follow the one on row 0: the file system choice keeps the NTFS set there
    // when the new row matches no item. The entry does have 50 sectors, but they show as 0 MB, and
    // the end reads 0 instead of 149.
    PageChainDriver::clickRow(*page, 1);
    EXPECT_EQ(textOf(*page, P::kEnd), "0");  // no size: no end
    EXPECT_EQ(treatAs(*page)->currentText(), "NTFS");  // "Unknown" begins no item

    // Custom Settings is unchecked, so the row's own "Unknown" decides and not the NTFS still
    // standing in the file system choice.
    click(*page, P::kNext);
    EXPECT_EQ(run.messages.texts().back(), "can not parse unknown volume");
    EXPECT_EQ(chain.find<wizard::ui::ParceModeNtfsDlg>(), nullptr);
}

TEST_F(VolumeListUi, CustomSettingsOverrideTheChosenVolume) {
    const auto disk = writeMbrDisk(scratch.path(), 2048 + 204800, {{0x83, 2048, 204800}});
    auto* page = open(disk);
    ASSERT_NE(page, nullptr);
    PageChainDriver::clickRow(*page, 0);
    // The row says "extX" and the item "EXTX", so the match between them ignores letter case.
    EXPECT_EQ(treatAs(*page)->currentText(), "EXTX");
    click(*page, P::kCustomSettings);
    for (const int id : {P::kStart, P::kEnd, P::kTreatAs, P::kSelected}) EXPECT_TRUE(page->widget(id)->isEnabled()) << id;

    // The up-down buttons: down stops at 0.
    auto* start = page->widgetAs<wizard::ui::UpDownButtons>(P::kStartUpDown);
    // Each press moves the start by one sector, 2,048 to 2,049 and back. The later press at 0 has
    // to leave the field alone rather than show -1.
    QTest::mouseClick(start->upButton(), Qt::LeftButton);
    EXPECT_EQ(textOf(*page, P::kStart), "2049");
    QTest::mouseClick(start->downButton(), Qt::LeftButton);
    EXPECT_EQ(textOf(*page, P::kStart), "2048");
    typeInto(*page, P::kStart, "0");
    QTest::mouseClick(start->downButton(), Qt::LeftButton);
    EXPECT_EQ(textOf(*page, P::kStart), "0");
    // Puts the row's start back, because Next takes the start from this field while Custom
    // Settings is checked.
    typeInto(*page, P::kStart, "2048");

    // The row is an ext volume, so reaching the NTFS page below proves that the override was used
    // and not the row's type.
    ASSERT_TRUE(chooseItem(treatAs(*page), "NTFS"));
    click(*page, P::kNext);
    auto* modes = chain.find<wizard::ui::ParceModeNtfsDlg>();
    ASSERT_NE(modes, nullptr);
    const wizard::VolumeEntry& v = modes->logic().volume();
    // An overridden file system arrives in lower case, while an NTFS row taken without overrides
    // arrives as "NTFS". Code that compares the name has to cope with both.
    EXPECT_EQ(v.fileSystemName, "ntfs");
    EXPECT_EQ(v.sizeText, "100");
    EXPECT_EQ(v.startSector, 2048);
    EXPECT_EQ(v.ordinalText, "0");
    // The list is hidden rather than destroyed, which is what lets Back return to it later.
    EXPECT_FALSE(page->isVisible());
}

TEST_F(VolumeListUi, RawOpensTheCarvingPageAndTheRowsValuesComeBackAfterwards) {
    const auto disk = writeMbrDisk(scratch.path(), 2048 + 204800, {{0x07, 2048, 204800}});
    auto* page = open(disk);
    ASSERT_NE(page, nullptr);
    PageChainDriver::clickRow(*page, 0);
    click(*page, P::kCustomSettings);
    typeInto(*page, P::kStart, "4096");
    ASSERT_TRUE(chooseItem(treatAs(*page), "RAW"));
    click(*page, P::kNext);
    auto* carving = chain.find<wizard::ui::RawRecoveryDialog>();
    ASSERT_NE(carving, nullptr);
    EXPECT_TRUE(carving->isVisible());
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(page->logic().rawRestoreFlag());
    EXPECT_EQ(page->logic().chosenVolume()->fileSystemName, "RAW");
    EXPECT_EQ(page->logic().chosenVolume()->startSector, 4096);
    click(*carving, wizard::RawRecoveryDialog::kBack);
    WizardRun::runDeferredDeletes();
    EXPECT_TRUE(page->isVisible());

    click(*page, P::kCustomSettings);
    click(*page, P::kNext);
    auto* modes = chain.find<wizard::ui::ParceModeNtfsDlg>();
    ASSERT_NE(modes, nullptr);
    const wizard::VolumeEntry& v = modes->logic().volume();
    EXPECT_EQ(v.fileSystemName, "NTFS");
    EXPECT_EQ(v.sizeText, "100");
    EXPECT_EQ(v.startSector, 2048);
}

TEST_F(VolumeListUi, NextWithoutARowAsksForOne) {
    DH_REQUIRE_FIXTURES(fx);
    auto* page = open(fx.pathOf("mbr.raw"));
    ASSERT_NE(page, nullptr);
    // Opening a .raw image can leave a message behind, and the check below compares the whole
    // list.
    run.messages.clear();
    click(*page, P::kNext);
    EXPECT_EQ(run.messages.shown(), std::vector<platform::Message>{platform::titledMessage("please select a valid volume.")});
}

TEST_F(VolumeListUi, FilterEntriesKeepsTheVolumesThatStartOneSectorAfterTheirPredecessor) {
    // Two pairs in which one start follows another by exactly one: 63 and 64, then 2,048 and
    // 2,049. The step from 64 to 2,048 does not count, although the second volume ends right
    // before the third begins (64 + 1,984 = 2,048): starts are compared, not ends.
    const auto disk = writeMbrDisk(scratch.path(), 8192, {{0x83, 63, 1}, {0x83, 64, 1984}, {0x83, 2048, 1}, {0x83, 2049, 4096}});
    auto* page = open(disk);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->list()->rowCount(), 4);
    click(*page, P::kFilterEntries);
    // Kept rows retain their old numbers, and the later one comes out on top. 4,096 sectors give 2
    // MB; 1,984 are less than one MiB and give 0.
    EXPECT_EQ(rowsOf(*page), (std::vector<Row>{{"3", "extX", "2   MB", "2049"}, {"1", "extX", "0   MB", "64"}}));
}

TEST_F(VolumeListUi, FilterEntriesOnTheMbrFixtureLeavesNoRow) {
    DH_REQUIRE_FIXTURES(fx);
    auto* page = open(fx.pathOf("mbr.raw"));
    ASSERT_NE(page, nullptr);
    // The starts are 2,048, 26,624, 45,056 and 114,688. None is one more than the start before it,
    // and the first has no predecessor, so the filter empties the list.
    click(*page, P::kFilterEntries);
    EXPECT_EQ(page->list()->rowCount(), 0);
}

TEST_F(VolumeListUi, TheSectorScanFindsTheNtfsBootSectors) {
    DH_REQUIRE_FIXTURES(fx);
    // The size now comes from the boot sector, which counts one sector less than the partition:
    // 16,383 / 2,048 rounds down to 7, where the partition table gave 8. Each find goes on top, so
    // the backup at 43,007, found second, is the first row.
    auto* page = open(fx.pathOf("mbr.raw"), false, true, true);
    ASSERT_NE(page, nullptr);
    // Not skipping found volumes, the scan also lists the NTFS backup boot sector in the
    // volume's last sector (26,624 + 16,384 - 1). mkfs.fat's OEM name is no "MSDOS", so the
    // FAT volumes are not recognised by a sector scan.
    EXPECT_EQ(rowsOf(*page), (std::vector<Row>{{"1", "NTFS", "7   MB", "43007"}, {"0", "NTFS", "7   MB", "26624"}}));
    EXPECT_EQ(run.messages.texts().back(), "populated partitions....");
    EXPECT_EQ(textOf(*page, P::kStatus), "Select volume and click next button...");
    for (const int id : {P::kBack, P::kNext, P::kAddCustomVolume, P::kCustomSettings, P::kFilterEntries})
        EXPECT_TRUE(page->widget(id)->isEnabled()) << id;
    // Add Custom Volume appears after a sector scan; the list read from a partition table keeps it
    // hidden.
    EXPECT_FALSE(page->widget(P::kAddCustomVolume)->isHidden());
    EXPECT_TRUE(page->widget(P::kProgress)->isHidden());

    // The new row takes the next free number, 2 after 0 and 1, and goes on top. It is selected and
    // Custom Settings is checked for the user, since its start and end are 0 until they are typed
    // in.
    click(*page, P::kAddCustomVolume);
    EXPECT_EQ(rowsOf(*page).front(), (Row{"2", "CUSTOM ", "0", "0"}));
    EXPECT_EQ(page->list()->selectionModel()->selectedRows().front().row(), 0);
    EXPECT_TRUE(button(*page, P::kCustomSettings)->isChecked());
    EXPECT_EQ(textOf(*page, P::kSelected), "2");
    EXPECT_EQ(textOf(*page, P::kStart), "0");
    EXPECT_EQ(textOf(*page, P::kEnd), "0");
}

TEST_F(VolumeListUi, StopEndsTheSectorScanBeforeItsNextSector) {
    DH_REQUIRE_FIXTURES(fx);
    // The worker's third call is the scanner's first status line, after it has cleared its
    // stop flag: held there, the Stop below is what the scan sees at its first sector.
    run.dispatcher.holdAtCall(3);
    auto* modes = chain.toScanMode(fx.pathOf("mbr.raw"), true, "64");
    ASSERT_NE(modes, nullptr);
    click(*modes, wizard::DriveParsingModes::kAdvanceScan);
    click(*modes, wizard::DriveParsingModes::kNext);
    auto* page = chain.find<wizard::ui::PopulateDriveDlg>();
    ASSERT_NE(page, nullptr);
    // Stop must not be pressed before the worker is known to be held. A press that came before the
    // scanner cleared its stop flag would be lost, and the scan would run to its end.
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    EXPECT_FALSE(page->widget(P::kBack)->isEnabled());
    EXPECT_FALSE(page->widget(P::kNext)->isEnabled());
    EXPECT_FALSE(page->widget(P::kStop)->isHidden());

    click(*page, P::kStop);
    EXPECT_TRUE(page->widget(P::kBack)->isEnabled());  // at once, before the scan noticed
    run.dispatcher.release();
    // The buttons came back at the click, so they say nothing about the worker; the page's own
    // running state has to be waited for.
    ASSERT_TRUE(waitFor([&] { return !page->logic().scanRunning(); }));
    // The first boot sector the scan could list lies at 26,624, so an empty table shows that it
    // ended before getting there. A stopped scan still closes with the same message as a complete
    // one.
    EXPECT_EQ(page->list()->rowCount(), 0);
    EXPECT_EQ(run.messages.texts().back(), "populated partitions....");
    EXPECT_TRUE(page->widget(P::kNext)->isEnabled());
}

TEST_F(VolumeListUi, BackAfterStopWaitsForTheScanBeforeThePageAndTheReaderGo) {
    DH_REQUIRE_FIXTURES(fx);
    run.dispatcher.holdAtCall(3);
    auto* modes = chain.toScanMode(fx.pathOf("mbr.raw"), true, "64");
    ASSERT_NE(modes, nullptr);
    click(*modes, wizard::DriveParsingModes::kAdvanceScan);
    click(*modes, wizard::DriveParsingModes::kNext);
    // A QPointer becomes null when the page is deleted, which is how the test can tell a hidden
    // page from a deleted one.
    QPointer<wizard::ui::PopulateDriveDlg> page = chain.find<wizard::ui::PopulateDriveDlg>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    const std::size_t boxesBefore = run.messages.shown().size();

    click(*page, P::kStop);
    click(*page, P::kBack);
    // Carries out deletions that are already scheduled. A page that Back had marked for deletion
    // at once would be gone after this.
    WizardRun::runDeferredDeletes();
    // The scan still holds the reader: the page is out of sight but not gone.
    EXPECT_TRUE(modes->isVisible());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->isVisible());
    // The held worker still has sectors to read through this reader, so it has to outlive the
    // click on Back.
    EXPECT_NE(run.app.currentReader, nullptr);

    run.dispatcher.release();
    ASSERT_TRUE(waitFor([&] { return page.isNull(); }));
    // Once the scan has ended, the page takes the reader and the sector count with it, which
    // leaves the application as it was before an image was opened.
    EXPECT_EQ(run.app.currentReader, nullptr);
    EXPECT_EQ(run.app.totalSectors, 0u);
    EXPECT_EQ(run.messages.shown().size(), boxesBefore);  // no box for a page that was left
    EXPECT_TRUE(run.workers.allFinished());
}

// Stop, Back, and at once Next or Back on the scan-mode page: neither may open a new volume
// list (whose reader renewal would free the reader the stopped scan still reads) nor destroy
// the left page under its scan (whose end waits for the interface thread). Both wait, without
// blocking the interface thread, until the scan has returned and the page has gone.
TEST_F(VolumeListUi, WhileTheLeftPageIsStillScanningTheScanModePageLeadsNowhere) {
    DH_REQUIRE_FIXTURES(fx);
    run.dispatcher.holdAtCall(3);
    QPointer<wizard::ui::DriveParsingModes> modes = chain.toScanMode(fx.pathOf("mbr.raw"), true, "64");
    ASSERT_TRUE(modes);
    click(*modes, wizard::DriveParsingModes::kAdvanceScan);
    click(*modes, wizard::DriveParsingModes::kNext);
    QPointer<wizard::ui::PopulateDriveDlg> page = chain.find<wizard::ui::PopulateDriveDlg>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    const storage::readWriteInterface* scannedReader = run.app.currentReader.get();

    click(*page, P::kStop);
    click(*page, P::kBack);
    ASSERT_TRUE(modes->isVisible());
    for (const int id : {wizard::DriveParsingModes::kNext, wizard::DriveParsingModes::kBack,
                         wizard::DriveParsingModes::kSaveImage})
        EXPECT_FALSE(modes->widget(id)->isEnabled()) << id;
    // Calls that reach the page all the same (a click queued before the controls went grey).
    modes->logic().OnNext();
    modes->logic().OnBack();
    modes->logic().ChooseDiskImageTarget();
    WizardRun::runDeferredDeletes();
    EXPECT_TRUE(modes) << "Back did not destroy the scan-mode page and the page below it";
    EXPECT_EQ(chain.first->findChildren<wizard::ui::PopulateDriveDlg*>().size(), 1) << "no second volume list";
    EXPECT_EQ(run.app.currentReader.get(), scannedReader) << "the scanned reader is still there";
    EXPECT_TRUE(page);

    run.dispatcher.release();
    ASSERT_TRUE(waitFor([&] { return page.isNull(); }));
    for (const int id : {wizard::DriveParsingModes::kNext, wizard::DriveParsingModes::kBack})
        EXPECT_TRUE(modes->widget(id)->isEnabled()) << id;
    click(*modes, wizard::DriveParsingModes::kNext);  // now a new list opens and scans
    QPointer<wizard::ui::PopulateDriveDlg> again = chain.find<wizard::ui::PopulateDriveDlg>();
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitFor([&] { return !again->logic().scanRunning(); }));
    EXPECT_EQ(again->list()->rowCount(), 1) << "the NTFS volume (found volumes are skipped)";
    EXPECT_TRUE(run.workers.allFinished());
}

TEST_F(VolumeListUi, BackFromTheRecoveryModePageShowsTheListAsItWas) {
    DH_REQUIRE_FIXTURES(fx);
    auto* page = open(fx.pathOf("mbr.raw"));
    ASSERT_NE(page, nullptr);
    // Row 1 is the fixture's NTFS volume, so Next leads to the NTFS recovery-mode page.
    PageChainDriver::clickRow(*page, 1);
    click(*page, P::kNext);
    QPointer<wizard::ui::ParceModeNtfsDlg> modes = chain.find<wizard::ui::ParceModeNtfsDlg>();
    ASSERT_TRUE(modes);
    // Back deletes the recovery-mode page but merely shows the list again, so its rows and the
    // selection are still there without a new scan.
    click(*modes, wizard::ParceModeNtfsDlg::kBack);
    WizardRun::runDeferredDeletes();
    EXPECT_TRUE(modes.isNull());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->list()->rowCount(), 4);
    EXPECT_EQ(page->list()->selectionModel()->selectedRows().front().row(), 1);
    EXPECT_NE(run.app.currentReader, nullptr);  // the volume list keeps its reader
}

}  // namespace
}  // namespace dh::test
