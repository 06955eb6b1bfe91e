// The volume-list seam: the page's list of VolumeEntry records, its list control and its
// "Filter Entries" button, as the scanners reach them. The scanners call it through the
// dispatcher, so every call runs on the user-interface thread.
#pragma once

#include <mutex>
#include <vector>

#include "storage/partitions/volume_entry.h"

namespace dh::storage::partitions {

class VolumeListSink {
public:
    virtual ~VolumeListSink() = default;
    // Appends a copy of the record to the page's list of volumes.
    virtual void appendRecord(const VolumeEntry& entry) = 0;
    // Inserts a row as the first row of the list control (so the latest find is on top); the
    // row keeps its own copy of the record. Columns: ordinal text, file-system name, size
    // text, start sector ("%lld").
    virtual void insertRowAtTop(const VolumeEntry& entry) = 0;
    virtual void setFilterEntriesEnabled(bool enabled) = 0;
};

// Records what the scanners did to the page; for tests and tools.
class RecordingVolumeList final : public VolumeListSink {
public:
    void appendRecord(const VolumeEntry& entry) override {
        std::lock_guard lock{mutex_};
        records_.push_back(entry);
    }
    void insertRowAtTop(const VolumeEntry& entry) override {
        std::lock_guard lock{mutex_};
        rows_.insert(rows_.begin(), entry);
    }
    void setFilterEntriesEnabled(bool enabled) override {
        std::lock_guard lock{mutex_};
        filterStates_.push_back(enabled);
    }

    std::vector<VolumeEntry> records() const {
        std::lock_guard lock{mutex_};
        return records_;
    }
    // The list control's rows, top first.
    std::vector<VolumeEntry> rows() const {
        std::lock_guard lock{mutex_};
        return rows_;
    }
    // Every state the "Filter Entries" button was given, in order.
    std::vector<bool> filterStates() const {
        std::lock_guard lock{mutex_};
        return filterStates_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<VolumeEntry> records_;
    std::vector<VolumeEntry> rows_;
    std::vector<bool> filterStates_;
};

}  // namespace dh::storage::partitions
