// PopulateDriveDlg: the volume-list page. It opens the image with a fresh reader, finds the
// volumes with a Partition scanner (the table scan on the interface thread while the page
// opens, the sector scan on a worker that can be stopped) and lists one row per VolumeEntry.
// The user picks a volume, may override its start, end and file system, add a volume of their
// own or filter the list, and goes on to the recovery-mode page (or, for "RAW", the carving
// page).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "storage/partitions/partition.h"
#include "storage/partitions/volume_list_sink.h"
#include "wizard/drive_parsing_modes.h"
#include "wizard/wizard_page.h"
#include "wizard/worker.h"

namespace dh::wizard {

using storage::partitions::VolumeEntry;

// One row of the list: its four texts and the record it stands for. In the standard mode the
// record is the page's own entry in the volume list; in the advanced mode the row owns a copy.
struct VolumeRow {
    std::array<std::string, 4> texts;  // "VOLUME", "FILE_SYSTEM", "VOLUME_SIZE", "START_SECTOR"
    bool ownsCopy = false;
    std::size_t listIndex = 0;
    VolumeEntry copy;
};

// Told when the rows change, so the list control can follow.
class VolumeRowsListener {
public:
    virtual ~VolumeRowsListener() = default;
    virtual void rowsReset() = 0;
    virtual void rowInsertedAtTop() = 0;
    // The page selected a row itself (-1: none).
    virtual void rowSelected(int row) = 0;
};

class PopulateDriveDlg final : public WizardPage, public storage::partitions::VolumeListSink {
public:
    static constexpr int kList = 1031;
    static constexpr int kFilterEntries = 1229;
    static constexpr int kAddCustomVolume = 1160;
    static constexpr int kCustomSettings = 1131;
    static constexpr int kOverrideGroup = 1133;
    static constexpr int kSelectedLabel = 1142;
    static constexpr int kSelected = 1143;
    static constexpr int kStartLabel = 1147;
    static constexpr int kStart = 1146;
    static constexpr int kStartUpDown = 1145;
    static constexpr int kEndLabel = 1148;
    static constexpr int kEnd = 1149;
    static constexpr int kEndUpDown = 1151;
    static constexpr int kTreatAsLabel = 1134;
    static constexpr int kTreatAs = 1152;
    static constexpr int kProgress = 1254;
    static constexpr int kStatus = 1316;
    static constexpr int kStop = 1034;
    static constexpr int kBack = 1036;
    static constexpr int kNext = 1046;

    static constexpr std::array<std::string_view, 4> kColumns{"VOLUME", "FILE_SYSTEM", "VOLUME_SIZE",
                                                              "START_SECTOR"};
    static constexpr int kColumnWidth = 80;

    PopulateDriveDlg(PageServices& services, PageChain& chain, DriveParsingModes& owner,
                     PopulateChoices choices);
    ~PopulateDriveDlg() override;

    void setRowsListener(VolumeRowsListener* listener) { rowsListener_ = listener; }

    void OnInitDialog();
    void StandardPartitionScan();
    void StartAdvancedPartitionScan();
    // The worker's body.
    void AdvancedPartitionScanThread();
    void OnStop();
    // The list's selection became `row` (-1: none): the override fields follow it.
    void OnSelectRow(int row);
    // A click on a row: the drop-down list follows its file system.
    void OnRowClicked(int row);
    void OnStartUpDown(int delta);
    void OnEndUpDown(int delta);
    void OnCustomSettings();
    void OnAddCustomVolume();
    void OnFilterEntries();
    void OnNext();
    void OnBack();
    void OnClose() override;

    // The rows, top first, and the page's list of volumes.
    const std::vector<std::unique_ptr<VolumeRow>>& rows() const { return rows_; }
    const std::deque<VolumeEntry>& volumeList() const { return volumeList_; }
    // The record a row stands for.
    VolumeEntry& record(VolumeRow& row);
    int selectedRow() const { return selectedRow_; }
    // The record of the row chosen by the last Next; the recovery-mode page copies it.
    const VolumeEntry* chosenVolume() const { return chosenVolume_; }
    const PopulateChoices& choices() const { return choices_; }
    DriveParsingModes& owner() { return owner_; }
    bool rawRestoreFlag() const { return rawRestore_ != 0; }
    bool scanRunning() const { return scanWorker_.running(); }
    // Back was pressed while the stopped scan was still returning; the page goes once it has.
    bool isLeaving() const { return leaving_; }

    // VolumeListSink: the scanners' results, on the interface thread.
    void appendRecord(const VolumeEntry& entry) override;
    void insertRowAtTop(const VolumeEntry& entry) override;
    void setFilterEntriesEnabled(bool enabled) override;

private:
    void clearRows();
    void insertRow(VolumeRow row);
    void selectRow(int row);
    void listStandardRecords();
    void setOverrideControlsEnabled(bool on);
    void advancedScanEnded();

    DriveParsingModes& owner_;
    PopulateChoices choices_;
    std::unique_ptr<storage::partitions::Partition> scanner_;
    std::deque<VolumeEntry> volumeList_;  // appended to only, so a chosen record keeps its place
    std::vector<std::unique_ptr<VolumeRow>> rows_;
    int selectedRow_ = -1;
    const VolumeEntry* chosenVolume_ = nullptr;
    std::uint8_t rawRestore_ = 0;
    bool leaving_ = false;
    ControlStatus status_;
    ControlProgress progress_;
    VolumeRowsListener* rowsListener_ = nullptr;
    Worker scanWorker_;
};

}  // namespace dh::wizard
