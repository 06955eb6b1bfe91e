// PopulateDriveDlg: the scans, the rows, the overrides and the way on.
#include "wizard/populate_drive_dlg.h"

#include <algorithm>

#include "storage/read_write_interface.h"
#include "wizard/number_text.h"

namespace dh::wizard {

namespace {

using K = ControlKind;
using D = PopulateDriveDlg;
using storage::partitions::Partition;

// The constructor hands this table to the WizardPage base. Rows without the last two values get an
// empty tooltip and picture 0.
constexpr ControlSpec kSpecs[] = {
    {D::kList, K::List, ""},
    {D::kFilterEntries, K::ImageButton, "Filter Entries", "Filter volume entries.", 171},
    {D::kAddCustomVolume, K::ImageButton, "Add Custom Volume", "Add Custom Volume entry.", 170},
    {D::kCustomSettings, K::CheckBox, "Custom Settings For Selected Volume "},
    {D::kOverrideGroup, K::GroupBox, ""},
    {D::kSelectedLabel, K::Label, "Selected Volume :"},
    {D::kSelected, K::Value, ""},
    {D::kStartLabel, K::Label, "Start Sector:"},
    {D::kStart, K::DigitsEdit, ""},
    {D::kStartUpDown, K::UpDown, ""},
    {D::kEndLabel, K::Label, "End Sector :"},
    {D::kEnd, K::DigitsEdit, ""},
    {D::kEndUpDown, K::UpDown, ""},
    {D::kTreatAsLabel, K::Label, "Treat file system as:"},
    {D::kTreatAs, K::DropDownList, ""},
    {D::kProgress, K::ProgressBar, ""},
    {D::kStatus, K::Value, ""},
    {D::kStop, K::ImageButton, "Stop", "Stop", 165},
    {D::kBack, K::ImageButton, "Back", "Back", 167},
    {D::kNext, K::ImageButton, "Next", "Next", 169},
    {WizardPage::kHelp, K::HelpButton, "Help", "Help", 174},
};

// setOverrideControlsEnabled switches these as one group. A new override control has to be listed
// here too, or it stays usable while the custom settings are off.
constexpr int kOverrideControls[] = {D::kOverrideGroup, D::kTreatAsLabel, D::kSelectedLabel, D::kSelected,
                                     D::kStartUpDown, D::kStart, D::kStartLabel, D::kEndLabel,
                                     D::kEnd, D::kEndUpDown, D::kTreatAs};

// The drop-down list's items as added; the list shows them sorted.
constexpr std::string_view kTreatAsItems[] = {"EXTX", "FAT64", "FAT32", "FAT16", "NTFS", "HFS+", "RAW"};

// What "Treat file system as:" makes of the record's name; "RAW" is handled apart.
struct TreatAsName {
    // Compared exactly, case included, with the text selected in the drop-down list, so it must
    // match an entry of kTreatAsItems.
    std::string_view item;
    // Written to the record's fileSystemName by OnNext. The spelling differs from the item's for
    // some, as "EXTX" becomes "extX".
    std::string_view name;
};
constexpr TreatAsName kTreatAsNames[] = {
    {"NTFS", "ntfs"}, {"FAT16", "fat16"}, {"FAT32", "fat32"},
    {"FAT64", "fat64"}, {"EXTX", "extX"}, {"HFS+", "HFS+"},
};

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Ordering for std::sort that ignores ASCII case. The list comes out as EXTX, FAT16, FAT32, FAT64,
// HFS+, NTFS, RAW.
bool lessNoCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

// The order is that of kColumns, and OnSelectRow, OnRowClicked and OnNext read the texts back by
// these positions: 0 ordinal, 1 file system, 2 size, 3 start sector.
std::array<std::string, 4> rowTexts(const VolumeEntry& e) {
    return {e.ordinalText, e.fileSystemName, e.sizeText, decimal(e.startSector)};
}

}  // namespace

PopulateDriveDlg::PopulateDriveDlg(PageServices& services, PageChain& chain, DriveParsingModes& owner,
                                   PopulateChoices choices)
    : WizardPage{services, chain, kSpecs},
      owner_{owner},
      choices_{std::move(choices)},
      status_{controls, kStatus},
      progress_{controls, kProgress},
      scanWorker_{services.workers} {}

PopulateDriveDlg::~PopulateDriveDlg() {
    // The page goes only after its scan has returned (Back and the program's end wait for it);
    // this is the last guard that nothing below is freed under a running scan.
    scanWorker_.requestStop();
    // The join comes before the resets because the worker's body holds plain pointers to the
    // scanner and to the shared reader.
    scanWorker_.join();
    scanner_.reset();
    services_.app.currentReader.reset();
    services_.app.totalSectors = 0;
}

// Returns a reference, so a change made through it lands in the volume list for a row without its
// own copy, and only in the row for one that owns a copy. listIndex counts only in the first case.
VolumeEntry& PopulateDriveDlg::record(VolumeRow& row) {
    return row.ownsCopy ? row.copy : volumeList_[row.listIndex];
}

// The controls are set up before the scan starts, since the scan's closing steps enable some of
// them again. Mode 1 has finished scanning when this returns; mode 2 only starts the worker;
// another mode leaves the list empty.
void PopulateDriveDlg::OnInitDialog() {
    chosenVolume_ = nullptr;
    rawRestore_ = 0;
    controls.disable(kCustomSettings);
    controls.disable(kAddCustomVolume);
    setOverrideControlsEnabled(false);
    std::vector<std::string> items(std::begin(kTreatAsItems), std::end(kTreatAsItems));
    std::sort(items.begin(), items.end(), lessNoCase);
    controls.setItems(kTreatAs, std::move(items));

    if (choices_.scanMode == 1) {
        progress_.setRange(0, storage::partitions::kProgressEnd);
        StandardPartitionScan();
        progress_.setPosition(storage::partitions::kProgressEnd);
    } else if (choices_.scanMode == 2) {
        StartAdvancedPartitionScan();
    }
}

void PopulateDriveDlg::setOverrideControlsEnabled(bool on) {
    for (const int id : kOverrideControls) controls.enable(id, on);
}

void PopulateDriveDlg::StandardPartitionScan() {
    controls.hide(kAddCustomVolume);
    scanner_ = std::make_unique<Partition>(services_.app, services_.dispatcher);
    scanner_->useGpt = choices_.useGpt;

    // The reader is renewed before currentReader is looked at, so the checks and the scan below
    // all use the new one.
    owner_.owner().RenewReader();
    storage::SharedState& app = services_.app;
    if (!app.currentReader) {
        showTitled("Information lost ..go back and parse again");
        return;
    }
    if (!app.currentReader->open(choices_.imagePath)) {
        show(platform::titledMessage("file not opened..", platform::MessageIcon::None));
    } else {
        scanner_->statusLabel = &status_;
        // The scanner delivers its records to the page through this pointer, so it is set before
        // the scan begins.
        scanner_->ownerPage = this;
        // Rows go before the records: they refer to volumeList_ by index, and chosenVolume_, which
        // clearRows resets, may point into it.
        clearRows();
        volumeList_.clear();
        scanner_->ScanPartitionTables(*app.currentReader);
        listStandardRecords();
    }
    controls.enable(kFilterEntries);
    status_.setStatus("Finished Scanning.");
    controls.hide(kProgress);
    controls.hide(kStop);
    status_.setStatus("Select volume and click next button...");
}

void PopulateDriveDlg::listStandardRecords() {
    // Runs from the last record to the first because insertRow puts each row on top: records 0, 1,
    // 2 go in as 2, 1, 0 and are shown as 0, 1, 2. Testing before the decrement keeps the unsigned
    // index from wrapping on an empty list.
    for (std::size_t i = volumeList_.size(); i-- > 0;) {
        VolumeEntry& e = volumeList_[i];
        // Set before rowTexts, which copies it into the row.
        e.ordinalText = std::to_string(i);
        insertRow(VolumeRow{.texts = rowTexts(e), .ownsCopy = false, .listIndex = i, .copy = {}});
    }
    if (!volumeList_.empty()) controls.enable(kCustomSettings);
}

void PopulateDriveDlg::StartAdvancedPartitionScan() {
    controls.disable(kAddCustomVolume);
    controls.disable(kNext);
    scanner_ = std::make_unique<Partition>(services_.app, services_.dispatcher);
    // The choice is inverted here: doNotSkip 0 sets skipFoundVolumes to 1, any other value sets it
    // to 0.
    scanner_->skipFoundVolumes = choices_.doNotSkip == 0 ? 1 : 0;
    // A negative end leaves the scanner's own range untouched. With start -5 and end 1000 the
    // range becomes 0 to 1000.
    if (choices_.rangeEnd >= 0) {
        // The scanner takes the range as sector numbers; a negative start means none.
        scanner_->deepStartSector = static_cast<std::uint64_t>(std::max<std::int64_t>(choices_.rangeStart, 0));
        scanner_->deepEndSector = static_cast<std::uint64_t>(choices_.rangeEnd);
    }
    owner_.owner().RenewReader();
    scanner_->statusLabel = &status_;

    storage::SharedState& app = services_.app;
    if (app.currentReader && app.currentReader->open(choices_.imagePath)) {
        clearRows();
        volumeList_.clear();
        // Back goes before the worker exists, so it cannot free the page under the scan.
        controls.disable(kBack);
        leaving_ = false;
        // The first function is the worker's body, the second its stop request. The latter only
        // raises the scanner's flag, and tests scanner_ because advancedScanEnded frees it.
        scanWorker_.start([this] { AdvancedPartitionScanThread(); },
                          [this] {
                              if (scanner_) scanner_->stopRequested.store(1);
                          });
    } else {
        controls.enable(kNext);
        show(platform::titledMessage("file not opened..", platform::MessageIcon::None));
    }
}

// Page state is touched only inside onInterface; the long scan runs between the two calls, on the
// worker. The plain pointers stay good during it because OnNext, OnBack and the destructor do not
// free the scanner or reader while the worker runs.
void PopulateDriveDlg::AdvancedPartitionScanThread() {
    Partition* scanner = nullptr;
    storage::readWriteInterface* reader = nullptr;
    // The function fills locals by reference, so this relies on onInterface returning only after
    // it has run.
    onInterface([&] {
        controls.disable(kBack);
        scanner_->statusLabel = &status_;
        scanner_->ownerPage = this;
        scanner_->ownerWindow = &progress_;
        clearRows();
        scanner = scanner_.get();
        reader = services_.app.currentReader.get();
    });
    // Without a scanner or reader the scan is left out, but the ending step below still runs and
    // gives the buttons back.
    if (scanner && reader) scanner->DeepScanVolumes(*reader);
    onInterface([&] { advancedScanEnded(); });
}

void PopulateDriveDlg::advancedScanEnded() {
    scanner_.reset();
    if (leaving_) {
        // Back was pressed after Stop: the page is already out of sight and goes now that
        // the scan no longer uses it; the scan-mode page may lead on again.
        owner_.setChildLeaving(false);
        // The page may be gone after this call, so nothing of it is used before the return.
        chain_.destroyPage();
        return;
    }
    controls.enable(kBack);
    status_.setStatus("Scanned Partitions");
    showTitled("populated partitions....");
    status_.setStatus("Finished Scanning.");
    if (!volumeList_.empty()) controls.enable(kCustomSettings);
    controls.enable(kAddCustomVolume);
    controls.enable(kNext);
    controls.hide(kProgress);
    controls.hide(kStop);
    status_.setStatus("Select volume and click next button...");
}

// Only asks the scan to stop; it may still be running when this returns. Back is enabled at once
// because OnBack handles a scan that has not yet returned.
void PopulateDriveDlg::OnStop() {
    if (scanner_) scanner_->stopRequested.store(1);
    controls.enable(kBack);
}

// Appending to a deque leaves references to its existing elements valid, so chosenVolume_ survives
// new records.
void PopulateDriveDlg::appendRecord(const VolumeEntry& entry) { volumeList_.push_back(entry); }

// The row keeps its own copy, so what OnNext later writes to the record does not reach
// volumeList_. The listIndex of 0 is a filler.
void PopulateDriveDlg::insertRowAtTop(const VolumeEntry& entry) {
    insertRow(VolumeRow{.texts = rowTexts(entry), .ownsCopy = true, .listIndex = 0, .copy = entry});
}

void PopulateDriveDlg::setFilterEntriesEnabled(bool enabled) { controls.enable(kFilterEntries, enabled); }

// chosenVolume_ is dropped too, as it may point to a copy inside one of the rows freed here.
void PopulateDriveDlg::clearRows() {
    rows_.clear();
    selectedRow_ = -1;
    chosenVolume_ = nullptr;
    if (rowsListener_) rowsListener_->rowsReset();
}

void PopulateDriveDlg::insertRow(VolumeRow row) {
    // Rows are held by pointer so that they keep their address when the vector shifts;
    // chosenVolume_ may point into one.
    rows_.insert(rows_.begin(), std::make_unique<VolumeRow>(std::move(row)));
    // The selection follows its row down: with row 2 selected, an insertion on top makes it row 3.
    if (selectedRow_ >= 0) ++selectedRow_;
    if (rowsListener_) rowsListener_->rowInsertedAtTop();
}

void PopulateDriveDlg::selectRow(int row) {
    if (row >= static_cast<int>(rows_.size())) row = -1;
    if (rowsListener_) rowsListener_->rowSelected(row);
    OnSelectRow(row);
}

// An index out of range counts as no selection, and the override fields then keep their last
// texts.
void PopulateDriveDlg::OnSelectRow(int row) {
    selectedRow_ = (row >= 0 && row < static_cast<int>(rows_.size())) ? row : -1;
    if (selectedRow_ < 0) return;
    const VolumeRow& r = *rows_[static_cast<std::size_t>(selectedRow_)];
    controls.setText(kSelected, r.texts[0]);
    controls.setText(kStart, r.texts[3]);
    const std::int64_t sizeMiB = leadingInt64(r.texts[2]);
    const std::int64_t start = leadingInt64(r.texts[3]);
    // size x 2,048 + start - 1, or 0 without a size; a sum past the 64-bit range shows 0 too.
    std::int64_t end = 0;
    std::int64_t sectors = 0;
    std::int64_t sum = 0;
    // The size is in MiB, 2,048 sectors of 512 bytes each. Size 100 and start 2048 give 204800 +
    // 2048 - 1 = 206847, the last sector of the volume. The checked built-ins report an overflow
    // instead of running into undefined signed arithmetic.
    if (!__builtin_mul_overflow(sizeMiB, std::int64_t{2048}, &sectors) && sectors > 0 &&
        !__builtin_add_overflow(sectors, start, &sum))
        end = sum - 1;
    controls.setText(kEnd, decimal(end));
}

void PopulateDriveDlg::OnRowClicked(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    const std::string& fs = rows_[static_cast<std::size_t>(row)]->texts[1];
    const auto& items = controls.state(kTreatAs).items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The row's name is the prefix and the item the longer text, so "HFS" would pick "HFS+".
        // The first match in sorted order wins, "fat" giving FAT16. A name that matches nothing,
        // such as "CUSTOM ", leaves the selection alone.
        if (startsWithNoCase(items[i], fs)) {
            controls.selectItem(kTreatAs, static_cast<int>(i));
            return;
        }
    }
}

namespace {
// The up-down buttons: up adds one, down takes one off only while the number is above 0.
std::string stepped(const std::string& text, int delta) {
    // Text without a leading number counts as 0, so one step up from it gives "1". At the 64-bit
    // maximum a step up changes nothing.
    const std::int64_t v = leadingInt64(text);
    if (delta > 0) return decimal(v == INT64_MAX ? v : v + 1);
    return decimal(v > 0 ? v - 1 : v);
}
}  // namespace

void PopulateDriveDlg::OnStartUpDown(int delta) { controls.setText(kStart, stepped(controls.text(kStart), delta)); }
void PopulateDriveDlg::OnEndUpDown(int delta) { controls.setText(kEnd, stepped(controls.text(kEnd), delta)); }

void PopulateDriveDlg::OnCustomSettings() { setOverrideControlsEnabled(controls.isChecked(kCustomSettings)); }

void PopulateDriveDlg::OnAddCustomVolume() {
    if (scanWorker_.running()) return;
    // Taken before the append, so it is the index the new record gets: with five records the new
    // one is "5".
    const std::size_t n = volumeList_.size();
    VolumeEntry e{.fileSystemName = "CUSTOM ",
                  .secondText = {},
                  .ordinalText = std::to_string(n),
                  .sizeText = "0",
                  .startSector = 0};
    volumeList_.push_back(e);
    controls.setChecked(kCustomSettings, true);
    controls.enable(kCustomSettings);
    setOverrideControlsEnabled(true);
    // This row owns its copy in both scan modes, so the overrides applied by OnNext change the
    // copy and not the entry just appended.
    insertRow(VolumeRow{.texts = {e.ordinalText, "CUSTOM ", "0", "0"}, .ownsCopy = true, .listIndex = 0, .copy = e});
    selectRow(0);
    controls.setText(kStart, "0");
    controls.setText(kEnd, "0");
}

// Rebuilds the rows from volumeList_, which itself keeps all its records. Fewer than two records
// leave the list empty, as there is no pair to compare.
void PopulateDriveDlg::OnFilterEntries() {
    if (scanWorker_.running()) return;
    clearRows();
    if (volumeList_.size() < 2) return;
    const bool advanced = choices_.scanMode == 2;
    for (std::size_t i = 1; i < volumeList_.size(); ++i) {
        VolumeEntry& e = volumeList_[i];
        // Keeps a record only if it starts one sector after the record before it: starts 63, 64
        // and 200 leave just the row for 64. The first record has no predecessor and is not
        // listed.
        if (e.startSector != volumeList_[i - 1].startSector + 1) continue;
        // The ordinal stays the position in the full list. As rows go in on top, the highest
        // ordinal is shown first here.
        e.ordinalText = std::to_string(i);
        insertRow(VolumeRow{.texts = rowTexts(e), .ownsCopy = advanced, .listIndex = i, .copy = advanced ? e : VolumeEntry{}});
    }
}

void PopulateDriveDlg::OnNext() {
    // Past this point the function frees scanner_, which a running worker still uses.
    if (scanWorker_.running()) return;
    if (selectedRow_ < 0 || selectedRow_ >= static_cast<int>(rows_.size())) {
        showTitled("please select a valid volume.");
        scanner_.reset();
        return;
    }
    VolumeRow& row = *rows_[static_cast<std::size_t>(selectedRow_)];
    VolumeEntry& volume = record(row);
    // Set before a page is opened, because the recovery-mode page copies the record from here.
    chosenVolume_ = &volume;
    const bool custom = controls.isChecked(kCustomSettings);

    // An earlier "RAW" choice overwrote the record's name. With the custom settings off again, the
    // record is rebuilt from the row's texts, which OnNext does not alter.
    if (!custom && rawRestore_) {
        volume.ordinalText = row.texts[0];
        volume.fileSystemName = row.texts[1];
        std::string size = row.texts[2];
        // Removes each "MB", so "100 MB" becomes "100 " and is trimmed to "100".
        for (auto at = size.find("MB"); at != std::string::npos; at = size.find("MB")) size.erase(at, 2);
        volume.sizeText = trimmed(size);
        volume.startSector = leadingInt64(row.texts[3]);
    }
    const std::string treatAs = controls.selectedItemText(kTreatAs);
    if (custom) {
        const std::int64_t start = leadingInt64(controls.text(kStart));
        const std::int64_t end = leadingInt64(controls.text(kEnd));
        volume.startSector = start;
        // Both ends are inclusive: 2048 to 206847 is 204800 sectors, giving "100". The division
        // drops a remainder, so a range under 2,048 sectors gives "0", as does an end not above
        // the start.
        volume.sizeText = end > start ? decimal((end - start + 1) / 2048) : "0";
        for (const TreatAsName& t : kTreatAsNames)
            if (treatAs == t.item) volume.fileSystemName = std::string{t.name};
    }

    // Tested before the name "unknown", so such a volume can still be carved as RAW. Choosing a
    // file system also gets it past that test, as the loop above has renamed the record by then.
    if (custom && treatAs == "RAW") {
        rawRestore_ = 1;
        volume.fileSystemName = "RAW";
        chain_.openPage(NextPage::Carving);
    } else if (equalsNoCase(volume.fileSystemName, "unknown")) {
        showTitled("can not parse unknown volume");
    } else {
        chain_.openPage(NextPage::RecoveryMode);
    }
    scanner_.reset();
}

void PopulateDriveDlg::OnBack() {
    if (scanWorker_.running()) {
        // After Stop the scan still returns from its current sector and uses the scanner and
        // the reader until then: the page leaves the screen now and goes when the scan ends.
        // Until then the scan-mode page keeps its Next, Back and image saving, which would
        // renew or free that reader, or this page, under the scan.
        leaving_ = true;
        owner_.setChildLeaving(true);
        chain_.showOwnerPage();
        chain_.hidePage();
        return;
    }
    clearRows();
    goBack();
}

// A declined confirmation leaves the page and a running scan as they are.
void PopulateDriveDlg::OnClose() {
    if (!confirmClose(platform::MessageIcon::Question)) return;
    chain_.hidePage();
    chain_.endProgram();
}

}  // namespace dh::wizard
