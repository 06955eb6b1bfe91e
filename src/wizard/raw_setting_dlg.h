// RawSettingDlg: the signature editor, run modally from the carving page's "Setting". The user
// picks a list file, which is created or emptied, and each "Save" appends one signature record
// built from the fields with the editor's record code. It never reads a list.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "carving/signature_fields.h"
#include "filesystems/common/saved_file.h"
#include "wizard/wizard_page.h"

namespace dh::wizard {

class RawSettingDlg final : public WizardPage {
public:
    // The fields, each with its label and help button (label id + 100, help id + 200).
    static constexpr int kExtension = 1501;
    static constexpr int kStartSignature = 1502;
    static constexpr int kStartOffset = 1503;
    static constexpr int kEndSignature = 1504;
    static constexpr int kSizeFieldOffset = 1505;
    static constexpr int kSizeFieldWidth = 1506;
    static constexpr int kIncludesHeader = 1507;
    static constexpr int kHeaderSize = 1508;
    static constexpr int kSkipSize = 1509;
    static constexpr int kApproximateSize = 1510;
    static constexpr int kTypeName = 1511;
    static constexpr int kLabelOffset = 100;
    static constexpr int kHelpOffset = 200;
    static constexpr int kFieldGroup = 1520;
    static constexpr int kPathGroup = 1521;
    static constexpr int kPath = 1522;
    static constexpr int kChoosePath = 1523;
    static constexpr int kSave = 1524;
    static constexpr int kOk = 1525;
    static constexpr int kCancel = 1526;

    static constexpr std::string_view kFileNotCreated = "File can not be created";
    static constexpr std::string_view kSelectValidFile = "Select valid file to save the entries.";
    static constexpr std::string_view kSaved = "everything initialized well.....";

    // One field of the dialog: its control, label, kind and help text.
    struct Field {
        int id;
        std::string_view label;
        ControlKind kind;
        std::string_view help;
    };
    static const std::span<const Field> fields();

    RawSettingDlg(PageServices& services, PageChain& chain);

    // "...": the save-as chooser; the chosen file is created or emptied and kept open.
    void ChooseSignatureFile();
    // "Save": appends one record built from the fields.
    void SaveSignatureRecord();
    // "OK" and "Cancel" end the modal run.
    void OnOk() { chain_.hidePage(); }
    void OnCancel() { chain_.hidePage(); }
    void OnClose() override { chain_.hidePage(); }

    const std::filesystem::path& chosenPath() const { return path_; }
    bool hasOpenFile() const { return file_.has_value(); }

private:
    std::filesystem::path path_;
    std::optional<filesystems::common::SavedFile> file_;
};

}  // namespace dh::wizard
