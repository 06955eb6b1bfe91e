// DriveParsingModes: scan choices, the hand-over to the volume list, and disk image saving.
#include "wizard/drive_parsing_modes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "storage/read_write_interface.h"
#include "wizard/disk_image_saving.h"
#include "wizard/number_text.h"

namespace dh::wizard {

namespace {

using K = ControlKind;
using P = DriveParsingModes;

// Only the texts, tooltips and pictures are set here. Which controls start hidden or disabled is
// decided in OnInitDialog, so a new row that must not be usable at first needs a line there too.
constexpr ControlSpec kSpecs[] = {
    {P::kDriveLabel, K::Label, "Currently Selected Drive :"},
    {P::kDrive, K::Value, ""},
    {P::kStandardScan, K::Radio, "Standard Scan"},
    {P::kAdvanceScan, K::Radio, "Advance Scan"},
    {P::kGptFormat, K::CheckBox, "GPT format"},
    {P::kGptNote, K::Label, "* Check If Partition type is GPT"},
    {P::kDoNotSkip, K::CheckBox, "Do not Skip Volume Size While Parsing in Advance  Scan "},
    {P::kCustomSetting, K::CheckBox, "Custom Setting:"},
    {P::kStartLabel, K::Label, "Starting Sector:"},
    {P::kStartSector, K::DigitsEdit, ""},
    {P::kEndLabel, K::Label, "Ending Sector:"},
    {P::kEndSector, K::DigitsEdit, ""},
    {P::kSaveImageCheck, K::CheckBox, "Save Disk Image:"},
    {P::kImageTarget, K::ReadOnlyEdit, ""},
    {P::kSaveImage, K::Button, "Save Disk Image"},
    {P::kProgress, K::ProgressBar, ""},
    {P::kStop, K::ImageButton, "Stop", "Stop", 165},
    {P::kStatus, K::Value, "Choose any one of the mode and Click Next...."},
    {P::kBack, K::ImageButton, "Back", "Back", 167},
    {P::kNext, K::ImageButton, "Next", "Next", 169},
    {WizardPage::kHelp, K::HelpButton, "Help", "Help", 174},
};

constexpr std::int64_t kMiB = 1'048'576;


}  // namespace

// kSpecs goes to the base, which therefore has the controls before any handler of this page runs;
// owner_ is kept by reference and must outlive the page.
DriveParsingModes::DriveParsingModes(PageServices& services, PageChain& chain, VhdInputDialog& owner)
    : WizardPage{services, chain, kSpecs}, owner_{owner}, saveWorker_{services.workers} {}

// Members go in reverse order of declaration, so saveWorker_ is destroyed first, while the paths
// and stopSaving_ that its two callbacks use still exist. A member the copy needs must be declared
// before it.
DriveParsingModes::~DriveParsingModes() = default;

void DriveParsingModes::OnInitDialog() {
    controls.hide(kProgress);
    controls.hide(kStop);
    controls.setChecked(kSaveImageCheck, false);
    controls.disable(kSaveImage);
    for (const int id : {kStartLabel, kEndLabel, kStartSector, kEndSector}) controls.disable(id);
    controls.setText(kStartSector, "0");
    controls.setText(kEndSector, "0");

    imagePath_ = owner_.imagePath();
    // A size too large for a byte count is no usable override; 0 keeps the image's own size.
    std::int64_t bytes = 0;
    // The text counts MiB: "2048" gives 2,147,483,648 bytes, and text without a leading number
    // gives 0.
    if (__builtin_mul_overflow(leadingInt64(owner_.sizeText()), kMiB, &bytes)) bytes = 0;
    services_.app.diskSizeBytes = bytes;
    if (owner_.dynamicChecked()) {
        const std::int64_t entries = leadingInt64(owner_.entriesText());
        // A negative entry count becomes 0 and one above 4,294,967,295 becomes that limit. With
        // the dynamic box unchecked, the shared value stays as it was.
        services_.app.maxTableEntries =
            static_cast<std::uint64_t>(std::clamp<std::int64_t>(entries, 0, UINT32_MAX));
    }
    controls.setText(kDrive, imagePath_);
    // Runs last to put the page into its standard-scan state, with the radio set and the advanced
    // options off.
    OnStandardScan();
}

void DriveParsingModes::OnStandardScan() {
    controls.setChecked(kStandardScan, true);
    controls.setChecked(kAdvanceScan, false);
    for (const int id : {kDoNotSkip, kCustomSetting, kStartSector, kEndSector}) controls.disable(id);
}

// The two radios are kept exclusive by hand here and in OnStandardScan. The sector edits are not
// enabled with the check boxes; that is left to OnCustomSetting.
void DriveParsingModes::OnAdvanceScan() {
    controls.setChecked(kStandardScan, false);
    controls.setChecked(kAdvanceScan, true);
    controls.enable(kDoNotSkip);
    controls.enable(kCustomSetting);
}

void DriveParsingModes::OnCustomSetting() {
    const bool on = controls.isChecked(kCustomSetting);
    for (const int id : {kStartLabel, kEndLabel, kStartSector, kEndSector}) controls.enable(id, on);
}

void DriveParsingModes::OnSaveImageCheck() {
    controls.enable(kSaveImage, controls.isChecked(kSaveImageCheck));
}

void DriveParsingModes::OnNext() {
    if (childLeaving_) return;  // a new volume list would renew the reader a scan still reads
    PopulateChoices c;
    c.imagePath = imagePath_;
    c.scanMode = controls.isChecked(kStandardScan) ? 1 : 2;
    c.useGpt = controls.isChecked(kGptFormat) ? 1 : 0;
    c.doNotSkip = controls.isChecked(kDoNotSkip) ? 1 : 0;
    if (controls.isChecked(kCustomSetting)) {
        const std::int64_t start = leadingInt64(controls.text(kStartSector));
        const std::int64_t end = leadingInt64(controls.text(kEndSector));
        if (end >= 0) {
            c.rangeStart = start;
            c.rangeEnd = end;
        }
    }
    nextChoices_ = c;
    if (!chain_.openPage(NextPage::VolumeList)) reportPageCreationFailed();
}

void DriveParsingModes::reportPageCreationFailed() { showTitled("error creating PopulateDriveDlgptr"); }

void DriveParsingModes::OnBack() {
    // Back is disabled while the copy runs; the test keeps a stray call from freeing the page
    // under its worker.
    if (saveWorker_.running() || childLeaving_) return;
    goBack();
}

void DriveParsingModes::setChildLeaving(bool leaving) {
    childLeaving_ = leaving;
    enableSavingControls(!leaving);
}

void DriveParsingModes::OnClose() {
    if (!confirmClose(platform::MessageIcon::Question)) return;
    // The program's end stops a running copy and waits for it before this page goes.
    chain_.hidePage();
    chain_.endProgram();
}

void DriveParsingModes::ChooseDiskImageTarget() {
    if (saveWorker_.running() || childLeaving_) return;
    showTitled("Make sure you have sufficient disk space at saving location of Image File");
    const auto folder = services_.chooser.chooseFolder("Please choose a folder.");
    if (!folder || folder->empty()) return;
    const auto target = freeImageTarget(*folder, imagePath_);
    if (!target) {
        showTitled("Disk Image file cannot be created");
        return;
    }
    outputPath_ = *target;
    controls.setText(kImageTarget, outputPath_.string());
    // The controls that lead away from this page go before the worker exists, so nothing can
    // reach the reader while the worker renews it.
    enableSavingControls(false);
    stopSaving_.store(0);
    saveWorker_.start([this] { SaveDiskImageThread(); }, [this] { stopSaving_.store(1); });
}

void DriveParsingModes::OnStop() {
    const auto answer = show(platform::titledMessage("Are you sure to stop the running process?",
                                                     platform::MessageIcon::Question,
                                                     platform::MessageButtons::YesNo));
    if (answer == platform::MessageAnswer::Yes) stopSaving_.store(1);
}

void DriveParsingModes::enableSavingControls(bool on) {
    for (const int id : {kNext, kBack, kSaveImage, kSaveImageCheck}) controls.enable(id, on);
}

// Frees the reader, so references to it are dead afterwards. The sector count goes with it, or the
// next copy could take its length from a disk that is no longer open.
void DriveParsingModes::dropReader() {
    services_.app.currentReader.reset();
    services_.app.totalSectors = 0;
}

int DriveParsingModes::SaveDiskImageThread() {
    storage::SharedState& app = services_.app;
    const auto message = [this](const std::string& text) { onPage([&] { showTitled(text); }); };

    owner_.RenewReader();
    if (!app.currentReader) {
        message("Information lost, please click Back button and parse again");
        onPage([&] { enableSavingControls(true); });
        return 0;
    }
    onPage([&] { enableSavingControls(false); });
    storage::readWriteInterface& reader = *app.currentReader;

    const auto endSteps = [&] {
        dropReader();
        onPage([&] {
            controls.hide(kProgress);
            controls.hide(kStop);
            enableSavingControls(true);
        });
        return 1;
    };

    if (!reader.open(imagePath_)) return endSteps();

    const std::uint64_t sectors = app.totalSectors != 0
                                      ? app.totalSectors
                                      : static_cast<std::uint64_t>(std::max<std::int64_t>(reader.fileLength, 0)) / 512;
    // A sector count that cannot be a byte count is clamped; such a disk cannot be copied whole.
    const std::uint64_t diskBytes = sectors > (UINT64_MAX >> 9) ? (UINT64_MAX & ~std::uint64_t{511}) : sectors * 512;

    switch (services_.spaceProbe.probe(outputPath_, diskBytes)) {
    case ProbeOutcome::CannotCreate:
        message("File cannot be Created");
        dropReader();
        onPage([&] { enableSavingControls(true); });
        return 0;
    case ProbeOutcome::DiskFull:
        message("Insufficient Disk Space in saving Location");
        dropReader();
        onPage([&] {
            controls.hide(kProgress);
            controls.hide(kStop);
            enableSavingControls(true);
        });
        return 0;
    case ProbeOutcome::Fits:
    case ProbeOutcome::Undecided: break;
    }

    ImageOutputFile output;
    if (output.create(outputPath_) != 0) {
        message("Disk Image file cannot be created");
        return endSteps();
    }

    onPage([&] {
        controls.show(kProgress);
        controls.show(kStop);
        controls.setRange(kProgress, 0, static_cast<std::int64_t>(std::min<std::uint64_t>(sectors, INT64_MAX)));
        controls.setPosition(kProgress, 0);
    });
    // The pieces are read and written a few at a time on the copier's threads; this loop
    // takes them in disk order, so the page shows, and the copy ends, as with one piece after
    // another. The file keeps exactly the pieces this loop took.
    reader.seek(0, storage::kSeekBegin);
    bool readFailed = false;
    std::uint64_t fileLength = 0;
    {
        PieceCopier copier{reader, output, diskBytes, unallocatedRangesOf(reader)};
        while (const auto piece = copier.next()) {
            if (piece->readError != 0) {
                onPage([&] {
                    controls.setText(kStatus, "Exit with error number " + std::to_string(piece->readError));
                });
                readFailed = true;
                break;
            }
            if (piece->writeError != 0) {
                message(piece->writeError == ENOSPC
                            ? std::string{"Insufficient Disk Space in saving Location"}
                            : "Error " + std::to_string(piece->writeError) + " while writing in File");
                break;
            }
            const std::uint64_t done = piece->endByte;
            fileLength = done;
            if (stopSaving_.exchange(0) != 0) break;
            const std::string line = imageProgressLine(done, diskBytes);
            onPage([&] {
                if (done % kImageProgressStepBytes == 0)
                    controls.setPosition(kProgress, static_cast<std::int64_t>(done / 512));
                controls.setText(kStatus, line);
            });
        }
    }

    if (const int error = output.finish(fileLength); error != 0 && !readFailed)
        message("Error " + std::to_string(error) + " while writing in File");
    if (!readFailed)
        onPage([&] { controls.setText(kStatus, "Image Saved,Choose any one of the mode and click next."); });
    return endSteps();
}

}  // namespace dh::wizard
