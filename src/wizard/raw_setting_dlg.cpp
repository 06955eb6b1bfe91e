// RawSettingDlg: the signature editor's fields, help texts, file choice and record saving.
#include "wizard/raw_setting_dlg.h"

#include <vector>

namespace dh::wizard {

using K = ControlKind;
using D = RawSettingDlg;

namespace {

constexpr D::Field kFields[] = {
    {D::kExtension, "File Extention :", K::Edit,
     "Enter file extention .\n Example 'jpg','mp3','avi',..etc.\n Do not put a dot(.) before extention(i.e .mp3)"},
    {D::kStartSignature, "Starting Signature :", K::Edit,
     "here enter the file signature that happens to be in the starting of the file.\n example 0x89,0x50,0x4E,0x47  for png File"},
    {D::kStartOffset, "Starting Signature Offset:", K::DigitsEdit,
     "Here enter offset of starting signature in File.Value should be less than 512.By default its zero."},
    {D::kEndSignature, "Ending Signature :", K::Edit,
     "here enter the file signature that happens to be in the end of the file.\n Example 0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82 for png File.\n its optional Field .you can leave it if you dont know ."},
    {D::kSizeFieldOffset, "Offset to Size Byte :", K::DigitsEdit,
     "if  the size of file is given in the header and you know its offset please enter that offset here.\n its optional Field .you can leave it if you don't know."},
    {D::kSizeFieldWidth, "Number Of Bytes In Size :", K::DigitsEdit,
     "if  you know how many bytes represents size please enter that number of bytes  here.\n its optional Field .you can leave it ifyou  don't know."},
    {D::kIncludesHeader, "Size includes header size", K::CheckBox,
     "check this checkbox if the size alkso includes the header size else leave it.\n its optional Field .you can leave it if you don't know."},
    {D::kHeaderSize, "Header size :", K::DigitsEdit,
     "please enter the header size in bytes here.\n its optional Field .you can leave it if you don't know."},
    {D::kSkipSize, "Size_to_skip_WhileParsing :", K::DigitsEdit,
     "when we find the file signature you mentioned  above we can skip further file scanning by an amount you enter here.\n For example mp3 are generally greater then 2 mb .so you can enter 2097152 bytes here.\n its optional Field .you can leave it ."},
    {D::kApproximateSize, "Approx file size :", K::DigitsEdit,
     "Enter approx file size here.\n its optional Field .you can leave it if you don't know."},
    {D::kTypeName, "Put Under Category :", K::Edit, "Enter the name of category you want to put these files under"},
};

std::vector<ControlSpec> makeControlRows() {
    std::vector<ControlSpec> rows;
    rows.push_back({D::kFieldGroup, K::GroupBox, "File Setting:"});
    for (const D::Field& f : kFields) {
        if (f.kind == K::CheckBox) {
            rows.push_back({f.id, K::CheckBox, f.label});
        } else {
            rows.push_back({f.id + D::kLabelOffset, K::Label, f.label});
            rows.push_back({f.id, f.kind, ""});
        }
        rows.push_back({f.id + D::kHelpOffset, K::ImageButton, "?", f.help, 174});
    }
    rows.push_back({D::kPathGroup, K::GroupBox, "Select Path to Save Entries"});
    rows.push_back({D::kPath, K::ReadOnlyEdit, ""});
    rows.push_back({D::kChoosePath, K::Button, "..."});
    rows.push_back({D::kSave, K::ImageButton, "Save", "Save", 162});
    rows.push_back({D::kOk, K::ImageButton, "OK", "OK", 178});
    rows.push_back({D::kCancel, K::ImageButton, "Cancel", "Cancel", 177});
    return rows;
}

const std::vector<ControlSpec>& controlRows() {
    static const std::vector<ControlSpec> all = makeControlRows();
    return all;
}

}  // namespace

const std::span<const D::Field> RawSettingDlg::fields() { return kFields; }

RawSettingDlg::RawSettingDlg(PageServices& services, PageChain& chain) : WizardPage{services, chain, controlRows()} {}

void RawSettingDlg::ChooseSignatureFile() {
    const auto chosen = services_.chooser.chooseFileToSave(FileFilter{".Text Files (*.txt)", "*txt"});
    if (!chosen) {
        showTitled(std::string{kFileNotCreated});
        return;
    }
    path_ = *chosen;
    file_.reset();
    auto file = filesystems::common::SavedFile::create(path_);
    if (!file) return;  // as the chooser's own failure: nothing is shown
    file_.emplace(std::move(*file));
    controls.setText(kPath, path_.string());
}

void RawSettingDlg::SaveSignatureRecord() {
    if (!file_) {
        showTitled(std::string{kSelectValidFile});
        return;
    }
    const carving::SignatureFields fields{
        .extension = controls.text(kExtension),
        .startSignature = controls.text(kStartSignature),
        .startOffset = controls.text(kStartOffset),
        .endSignature = controls.text(kEndSignature),
        .sizeFieldOffset = controls.text(kSizeFieldOffset),
        .sizeFieldWidth = controls.text(kSizeFieldWidth),
        .sizeIncludesHeader = controls.isChecked(kIncludesHeader),
        .headerSize = controls.text(kHeaderSize),
        .skipSize = controls.text(kSkipSize),
        .approximateSize = controls.text(kApproximateSize),
        .typeName = controls.text(kTypeName),
    };
    const auto index = static_cast<std::uint8_t>((file_->bytesWritten() / carving::kSignatureRecordSize) % 256);
    const auto record = carving::makeSignatureRecord(fields, index);
    if (!record) {
        showTitled(record.error().what);
        return;
    }
    const auto bytes = carving::encodeSignatureRecord(*record);
    if (const auto written = file_->write(bytes); !written) {
        showTitled(written.error().what);
        return;
    }
    showTitled(std::string{kSaved});
}

}  // namespace dh::wizard
