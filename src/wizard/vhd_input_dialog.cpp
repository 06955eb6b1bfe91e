// VhdInputDialog: image choice, the image's information and the checks before Next.
#include "wizard/vhd_input_dialog.h"

#include <array>
#include <system_error>

#include "platform/byte_reader.h"
#include "platform/file.h"
#include "storage/image_kind.h"
#include "wizard/number_text.h"

namespace dh::wizard {

namespace {

using K = ControlKind;
using D = VhdInputDialog;

// The constructor passes this table on as a span, which does not own its rows, so the table needs
// static storage. Size and entry count are edits because the user may correct them; the version
// and geometry are plain values.
constexpr ControlSpec kSpecs[] = {
    {D::kDynamicDisk, K::Radio, "Dynamic Disk"},
    {D::kFixedDisk, K::Radio, "Fixed Disk"},
    {D::kPath, K::Edit, ""},
    {D::kBrowse, K::Button, "..."},
    {D::kVersionLabel, K::Label, "File Format Version:"},
    {D::kVersion, K::Value, ""},
    {D::kSectorsLabel, K::Label, "Sector per track:"},
    {D::kSectors, K::Value, ""},
    {D::kHeadsLabel, K::Label, "Head:"},
    {D::kHeads, K::Value, ""},
    {D::kCylindersLabel, K::Label, "Cylinder:"},
    {D::kCylinders, K::Value, ""},
    {D::kSizeLabel, K::Label, "Size of HDD:"},
    {D::kSize, K::DigitsEdit, ""},
    {D::kSizeUnit, K::Label, "MB"},
    {D::kEntriesLabel, K::Label, "MAXIMUM TABLE ENTRIES:"},
    {D::kEntries, K::DigitsEdit, ""},
    {D::kNext, K::ImageButton, "Next", "Next", 169},
    {WizardPage::kHelp, K::HelpButton, "Help", "Help", 174},
};

// The ten information labels and values.
constexpr int kInformation[] = {D::kSizeLabel, D::kVersionLabel, D::kSectorsLabel, D::kHeadsLabel,
                                D::kCylindersLabel, D::kVersion, D::kSizeUnit, D::kSectors,
                                D::kHeads, D::kCylinders};

// Divisor for the sizes shown as MB. The division drops the remainder: 10,000,000 bytes show as 9.
constexpr std::uint64_t kMiB = 1'048'576;

// A path of more than three characters must end in "vhd"; shorter ones are not tested.
bool failsVhdEnding(const std::string& path) {
    // The dot is not part of the test: "myvhd" passes, "disk.img" fails, and "abc" passes because
    // it has only three characters.
    return path.size() > 3 && !endsWithNoCase(path, "vhd");
}

}  // namespace

const FileFilter VhdInputDialog::kVhdFilter{".VHD Files (*.vhd)", "*vhd"};

// The footer copy is required, the dynamic header is optional. Any readable file of at least 512
// bytes gives a result, with the fields taken as they stand.
std::optional<DynamicVhdInfo> readDynamicVhdInfo(const std::filesystem::path& path) {
    auto file = platform::File::openReadOnly(path);
    if (!file) return std::nullopt;
    std::array<std::byte, 512> footer{};
    const auto got = file->readAt(0, footer);
    if (!got || *got < footer.size()) return std::nullopt;
    // VHD fields are stored big-endian: the bytes 00 01 00 00 at 0x0C give 65,536.
    platform::ByteReader f{footer};
    DynamicVhdInfo info{
        .formatVersion = f.u32be(0x0C),
        .currentSize = f.u64be(0x30),
        .cylinders = f.u16be(0x38),
        .heads = f.u8(0x3A),
        .sectorsPerTrack = f.u8(0x3B),
    };
    // The dynamic header is read from right behind the footer copy, so its field at 0x1C lies at
    // file offset 512 + 28 = 540. A short read leaves maxTableEntries empty instead of failing the
    // whole call.
    std::array<std::byte, 1024> header{};
    const auto gotHeader = file->readAt(512, header);
    if (gotHeader && *gotHeader == header.size())
        info.maxTableEntries = platform::ByteReader{header}.u32be(0x1C);
    return info;
}

VhdInputDialog::VhdInputDialog(PageServices& services, PageChain& chain)
    : WizardPage{services, chain, kSpecs} {}

// Next stays disabled until OnBrowse gets a file, and the path field is disabled so that its text
// comes from the handlers and not from typing.
void VhdInputDialog::OnInitDialog() {
    controls.disable(kPath);
    for (const int id : kInformation) controls.hide(id);
    controls.hide(kSize);
    controls.hide(kEntries);
    controls.hide(kEntriesLabel);
    controls.disable(kNext);
    OnDynamicDisk();
}

// Each radio handler sets both buttons itself. Emptying the path makes OnNext refuse until a file
// is chosen again; diskKind keeps its value until then.
void VhdInputDialog::OnDynamicDisk() {
    controls.setChecked(kDynamicDisk, true);
    controls.setChecked(kFixedDisk, false);
    controls.setText(kPath, "");
}

void VhdInputDialog::OnFixedDisk() {
    controls.setText(kPath, "");
    controls.setChecked(kDynamicDisk, false);
    controls.setChecked(kFixedDisk, true);
    for (const int id : kInformation) controls.hide(id);
}

// The size and entry fields are not in kInformation and are shown separately. With withEntries
// false the entry controls are left as they are, not hidden.
void VhdInputDialog::showInformation(bool withEntries) {
    for (const int id : kInformation) controls.show(id);
    controls.show(kSize);
    if (withEntries) {
        controls.show(kEntries);
        controls.show(kEntriesLabel);
    }
}

// Cancelling returns before anything changes. After a choice, the path, diskKind and the marker
// are set before the file is read, so they stand even if the reading method turns the file down.
void VhdInputDialog::OnBrowse() {
    const auto chosen = services_.chooser.chooseFileToOpen(kVhdFilter);
    if (!chosen) return;
    controls.enable(kNext);
    const std::string path = chosen->string();
    if (path.empty()) return;
    controls.setText(kPath, path);

    if (controls.isChecked(kFixedDisk)) {
        diskKind = kFixedKind;
        // RenewReader tests this marker; until it is set, the shared reader is not replaced.
        services_.app.imageSourceMarker = storage::kImageChosenMarker;
        readFixedInformation(path);
        showInformation(false);
    }
    if (controls.isChecked(kDynamicDisk)) {
        diskKind = kDynamicKind;
        services_.app.imageSourceMarker = storage::kImageChosenMarker;
        readDynamicInformation(path);
        showInformation(true);
    }
}

// Both early returns leave the value fields with the text they already had.
void VhdInputDialog::readDynamicInformation(const std::string& path) {
    if (failsVhdEnding(path)) {
        showTitled("Please select valid vhd file to continue the recovery process.");
        return;
    }
    const auto info = readDynamicVhdInfo(path);
    if (!info) return;
    // The version and the entry count are shown as signed 32-bit numbers ("%ld", "%d").
    controls.setText(kVersion, std::to_string(static_cast<std::int32_t>(info->formatVersion)));
    controls.setText(kSize, std::to_string(info->currentSize / kMiB));
    controls.setText(kCylinders, std::to_string(info->cylinders));
    controls.setText(kHeads, std::to_string(info->heads));
    controls.setText(kSectors, std::to_string(info->sectorsPerTrack));
    // Without a complete dynamic header the entry field is not written; if it is empty, OnNext
    // asks for a value.
    if (info->maxTableEntries)
        controls.setText(kEntries, std::to_string(static_cast<std::int32_t>(*info->maxTableEntries)));
}

void VhdInputDialog::readFixedInformation(const std::string& path) {
    if (failsVhdEnding(path)) {
        showUncaptioned("not a vhd file");
        return;
    }
    auto file = platform::File::openReadOnly(path);
    if (!file) {
        showUncaptioned("invalid handle ...");
        return;
    }
    // No version is read for a fixed image, so one left from a dynamic image is cleared.
    controls.setText(kVersion, "");
    if (const auto geometry = file->deviceGeometry()) {
        controls.setText(kSectors, std::to_string(geometry->sectorsPerTrack));
        controls.setText(kHeads, std::to_string(geometry->tracksPerCylinder));
        controls.setText(kCylinders, std::to_string(geometry->cylinders));
        // Counts 512 bytes to a sector: 2,097,152 sectors give 1,024.
        controls.setText(kSize, std::to_string(geometry->totalSectors() * 512 / kMiB));
    } else {
        controls.setText(kSectors, "N/A");
        controls.setText(kHeads, "N/A");
        controls.setText(kCylinders, "N/A");
        // Without a geometry the size comes from the file's length. The 512-byte footer at the end
        // of a fixed VHD vanishes in the division: 104,857,600 + 512 bytes still give 100.
        controls.setText(kSize, std::to_string(file->size() / kMiB));
    }
}

// Checks path, size and entry count in that order and stops at the first that fails, with one
// message. The two numbers are tested only for being empty, not for their value.
void VhdInputDialog::OnNext() {
    std::error_code ec;
    const std::string& path = controls.text(kPath);
    // With the error_code argument, exists answers false on a file system error instead of
    // throwing.
    if (path.empty() || !std::filesystem::exists(path, ec)) {
        showTitled("Please select valid path to continue the recovery process.");
        return;
    }
    if (controls.text(kSize).empty()) {
        showUncaptioned("Hard disk Size cannot be left blank.");
        return;
    }
    // Only a dynamic image has a block table, so a fixed one goes on without an entry count.
    if (controls.isChecked(kDynamicDisk) && controls.text(kEntries).empty()) {
        showUncaptioned("Maximum Table Entries Field cannot be left blank.");
        return;
    }
    chain_.openPage(NextPage::ScanMode);
}

void VhdInputDialog::OnClose() {
    if (!confirmClose(platform::MessageIcon::Information)) return;
    chain_.endProgram();
}

// Goes by diskKind, recorded with the last chosen file, and not by the radio buttons, which may
// have changed since. It can be const because it changes the shared state behind services_, not
// the page.
void VhdInputDialog::RenewReader() const {
    if (services_.app.imageSourceMarker != storage::kImageChosenMarker) return;
    const auto kind = diskKind == kFixedKind ? storage::ImageKind::Raw : storage::ImageKind::DynamicVhd;
    services_.app.replaceReader(storage::makeReader(kind, services_.app, services_.messages));
}

}  // namespace dh::wizard
