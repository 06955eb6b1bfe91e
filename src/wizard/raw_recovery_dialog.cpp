// RawRecoveryDialog: set-up, list loading, the carving worker, the label click and saving.
#include "wizard/raw_recovery_dialog.h"

#include <charconv>
#include <system_error>

#include "carving/carved_save.h"
#include "carving/signature_record.h"
#include "carving/default_signatures.h"
#include "wizard/vhd_input_dialog.h"

namespace dh::wizard {

using K = ControlKind;
using P = RawRecoveryDialog;

namespace {

constexpr ControlSpec kSpecs[] = {
    {P::kSignatureFile, K::Edit, ""},
    {P::kChooseFile, K::Button, "..."},
    {P::kLoadDefault, K::CheckBox, "Load Default Items"},
    {P::kParse, K::ImageButton, "Parse", "Parse", 169},
    {P::kSetting, K::ImageButton, "Setting", "Setting", 171},
    {P::kTree, K::List, ""},
    {P::kList, K::List, ""},
    {P::kProgress, K::ProgressBar, ""},
    {P::kPause, K::ImageButton, "Pause", "Pause", 173},
    {P::kResume, K::ImageButton, "Resume", "Resume", 161},
    {P::kStop, K::ImageButton, "Stop", "Stop", 165},
    {P::kStatus, K::Value, ""},
    {P::kBack, K::ImageButton, "Back", "Back", 167},
    {P::kSave, K::ImageButton, "Save", "Save", 162},
    {WizardPage::kHelp, K::HelpButton, "Help", "Help", 174},
    {P::kChooseFolder, K::Button, "..."},
    {P::kOutputFolder, K::Edit, ""},
};

const FileFilter kListFilter{".Text Files (*.txt)", "*txt"};

// The leading signed decimal number of a size text ("100   MB" gives 100); 0 without one.
std::int64_t leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::int64_t value = 0;
    std::from_chars(text.data() + i, text.data() + text.size(), value);
    return value;
}

}  // namespace

RawRecoveryDialog::RawRecoveryDialog(PageServices& services, PageChain& chain, PopulateDriveDlg& owner,
                                     std::filesystem::path programFolder, const controls::CUseShGetFileInfo& icons)
    : WizardPage{services, chain, kSpecs},
      owner_{owner},
      icons_{icons},
      defaultList_{carving::defaultListPath(programFolder)},
      reports_{pause_, services.dispatcher, controls, kStatus, kProgress},
      worker_{services.workers} {}

RawRecoveryDialog::~RawRecoveryDialog() {
    // The window keeps the page until its worker has ended; this is the last guard.
    if (worker_.running()) stopEverything();
    tree_.setObserver(nullptr);
}

void RawRecoveryDialog::stopEverything() {
    if (engine_) engine_->stopRequested.store(true, std::memory_order_release);
    stopSaving_.store(true, std::memory_order_release);
    pause_.openForGood();
}

void RawRecoveryDialog::showProgressControls(bool on) {
    for (const int id : {kProgress, kPause, kResume, kStop}) controls.show(id, on);
}

void RawRecoveryDialog::OnInitDialog() {
    tree_.Initialize(/*checkBoxes=*/true, /*tooltips=*/true);
    tree_.setSmartCheck(true);
    tree_.setUseImages(true);
    tree_.setObserver(this);
    controls.hide(kChooseFolder);
    controls.hide(kOutputFolder);
    controls.setText(kOutputFolder, "");
    controls.setText(kSignatureFile, defaultList_.string());
    typeNumberBase_ = 0;
    controls.setChecked(kLoadDefault, true);
    showProgressControls(false);
    controls.setText(kStatus, "Please select parse button to scan the default file.");
}

void RawRecoveryDialog::ChooseSignatureFile() {
    if (busy()) {
        showTitled(std::string{kPleaseWait});
        return;
    }
    const auto chosen = services_.chooser.chooseFileToOpen(kListFilter);
    std::error_code ec;
    if (chosen && !chosen->empty() && std::filesystem::exists(*chosen, ec))
        controls.setText(kSignatureFile, chosen->string());
}

void RawRecoveryDialog::ChooseOutputFolder() {
    const auto chosen = services_.chooser.chooseFolder(std::string{kFolderTitle});
    controls.setText(kOutputFolder, chosen ? chosen->string() : std::string{});
}

bool RawRecoveryDialog::readList(const std::filesystem::path& path, carving::SignatureListKind kind) {
    const bool isDefault = kind == carving::SignatureListKind::Default;
    auto bytes = carving::readSignatureListFile(path.string());
    if (!bytes) {
        // A default list that cannot be read is passed over without a word.
        if (bytes.error().code == platform::Errc::Unsupported) showTitled(std::string{kSelectValidFile});
        else if (!isDefault) showTitled(std::string{kCannotOpen});
        return false;
    }
    const auto records = carving::readSignatureList(*bytes, kind);
    if (!records) {
        showTitled(std::string{kSelectValidFile});
        return false;
    }
    for (const auto& record : *records) engine_->addRecord(record);
    return true;
}

bool RawRecoveryDialog::LoadDefaultSignatures(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
    controls.setText(kStatus, std::string{kProcessing});
    engine_ = std::make_unique<carving::myJpg>(services_.app);
    const bool read = readList(path, carving::SignatureListKind::Default);
    typeNumberBase_ = engine_->typeCount();
    return read;
}

bool RawRecoveryDialog::LoadSignatureFile(const std::filesystem::path& path) {
    if (path.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        showTitled(std::string{kCannotOpen});
        return false;
    }
    controls.setText(kStatus, std::string{kProcessing});
    if (!engine_) engine_ = std::make_unique<carving::myJpg>(services_.app);
    return readList(path, carving::SignatureListKind::User);
}

void RawRecoveryDialog::endParse() {
    showProgressControls(false);
    busy_.store(0, std::memory_order_release);
    controls.setText(kStatus, std::string{kScanDone});
}

void RawRecoveryDialog::OnParse() {
    if (busy()) {
        showTitled(std::string{kPleaseWait});
        return;
    }
    showProgressControls(true);
    controls.disable(kSetting);
    controls.disable(kParse);
    busy_.store(1, std::memory_order_release);
    controls.disable(kLoadDefault);

    if (controls.isChecked(kLoadDefault)) LoadDefaultSignatures(defaultList_);
    const std::string userList = controls.text(kSignatureFile);
    if (!userList.empty() && !LoadSignatureFile(userList)) {
        controls.enable(kBack);
        controls.enable(kSave);
        endParse();
        return;
    }
    if (!engine_) {
        showTitled(std::string{kEnterInfoFile});
        endParse();
        return;
    }
    const VolumeEntry* volume = owner_.chosenVolume();
    const std::int64_t mib = volume ? leadingNumber(volume->sizeText) : 0;
    // A size whose bytes do not fit 63 bits is no volume of any image.
    if (mib <= 0 || mib > (INT64_MAX >> 20)) {
        for (const int id : {kBack, kSave, kChooseFile, kSignatureFile}) controls.enable(id);
        showTitled(std::string{kZeroSize});
        endParse();
        return;
    }
    for (const int id : {kBack, kSave, kChooseFile, kSignatureFile, kSetting}) controls.disable(id);
    engine_->byteCount = static_cast<std::uint64_t>(mib) << 20;

    // A fresh reader of the image for the carve.
    owner_.owner().owner().RenewReader();
    storage::SharedState& app = services_.app;
    if (!app.currentReader || !app.currentReader->open(owner_.choices().imagePath)) {
        showUncaptioned("file not opened..");
        controls.enable(kBack);
        endParse();
        return;
    }
    engine_->volumeEntry = *volume;
    engine_->reader = app.currentReader.get();
    engine_->treeControl = &tree_;
    engine_->dispatcher = &services_.dispatcher;
    engine_->progressWindow = &reports_;
    engine_->iconProvider = &icons_;
    engine_->messages = &services_.messages;
    engine_->pauseGate = &pause_;
    startWorker([this] { CarveThread(); });
}

void RawRecoveryDialog::startWorker(std::function<void()> body) {
    worker_.reap();
    pause_.reset();
    busy_.store(1, std::memory_order_release);
    worker_.start(std::move(body), [this] { stopEverything(); });
}

void RawRecoveryDialog::CarveThread() {
    onInterface([this] {
        controls.disable(kBack);
        controls.disable(kSave);
        controls.setText(kStatus, std::string{kProcessing});
    });
    engine_->CarveImage(outputFolder());
    reports_.flush();
    onInterface([this] {
        controls.enable(kBack);
        controls.enable(kSave);
        controls.setText(kStatus, "Scanning processing done.Select save button to save the data");
        showProgressControls(false);
        busy_.store(0, std::memory_order_release);
    });
}

void RawRecoveryDialog::OnStop() {
    if (engine_) engine_->stopRequested.store(true, std::memory_order_release);
    stopSaving_.store(true, std::memory_order_release);
    controls.setText(kStatus, "Stop button pressed.Please wait for the process to stop");
}

void RawRecoveryDialog::OnPause() {
    if (!worker_.started()) return;
    pause_.pause();
    controls.setText(kStatus, "Pause button pressed.");
}

void RawRecoveryDialog::OnResume() {
    if (!worker_.started()) return;
    pause_.resume();
    controls.setText(kStatus, "Resume button pressed.");
}

std::int64_t RawRecoveryDialog::onTreeEvent(const controls::TreeEvent& event) {
    if (event.kind == controls::TreeEventKind::ItemClicked) FillListFromTreeItem(event.item);
    return 0;
}

void RawRecoveryDialog::FillListFromTreeItem(controls::TreeItem item) {
    rows_.clear();
    if (tree_.itemHasChildren(item)) {
        const int folder = icons_.GetFolderIconIndex();
        for (const controls::TreeItem child : tree_.children(item))
            if (tree_.itemImage(child) != folder) rows_.push_back({tree_.GetItemText(child), child});
    }
    if (onListChanged) onListChanged();
}

void RawRecoveryDialog::OnSetting() {
    if (busy()) {
        showTitled(std::string{kPleaseWait});
        return;
    }
    if (runSettingDialog) runSettingDialog();
}

void RawRecoveryDialog::OnSave() {
    if (busy()) {
        showTitled(std::string{kPleaseWait});
        return;
    }
    std::vector<carving::CarvedItem> items;
    if (engine_) items = carving::checkedCarvedItems(tree_, engine_->carvedFiles());
    if (items.empty()) {
        showTitled(std::string{kNothingChecked});
        return;
    }
    // Every Save asks for the folder anew; a cancelled choice leaves the edit empty.
    ChooseOutputFolder();
    if (outputFolder().empty()) {
        showTitled(std::string{kSelectValidFolder});
        return;
    }
    runSave(std::move(items), std::filesystem::path{outputFolder()});
}

void RawRecoveryDialog::runSave(std::vector<carving::CarvedItem> items, std::filesystem::path folder) {
    controls.show(kProgress);
    controls.show(kStop);
    controls.setRange(kProgress, 0, static_cast<std::int64_t>(items.size()));
    controls.setPosition(kProgress, 0);
    controls.disable(kBack);
    controls.disable(kSave);
    stopSaving_.store(false, std::memory_order_release);
    const storage::readWriteInterface* reader = services_.app.currentReader.get();
    startWorker([this, items = std::move(items), folder = std::move(folder), reader] {
        carving::CarvedSaveReport report;
        if (reader) {
            report = carving::saveCarvedItems(
                *reader, items, folder, &stopSaving_,
                [this](std::size_t position, const carving::CarvedItem&, const auto& outcome) {
                    if (outcome) reports_.setStatus("saving File  " + outcome->string());
                    reports_.setPosition(static_cast<std::int64_t>(position));
                });
        }
        reports_.flush();
        onInterface([this, text = report.endText] {
            showProgressControls(false);
            controls.enable(kBack);
            controls.enable(kSave);
            controls.setText(kStatus, text);
            showTitled(text);
            busy_.store(0, std::memory_order_release);
        });
    });
}

void RawRecoveryDialog::OnBack() {
    if (busy() || worker_.running()) {
        showTitled(std::string{kPleaseWait});
        return;
    }
    goBack();
}

void RawRecoveryDialog::OnClose() {
    if (!confirmClose(platform::MessageIcon::Question)) return;
    stopEverything();
    chain_.hidePage();
    chain_.destroyPage();
    chain_.endProgram();
}

}  // namespace dh::wizard
