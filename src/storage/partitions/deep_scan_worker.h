// DeepScanWorker: Partition::DeepScanVolumes on a thread of its own, as the volume-list page
// runs it, so the page stays responsive and its Stop reaches the scan between two sectors.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "storage/partitions/partition.h"

namespace dh::storage::partitions {

class DeepScanWorker {
public:
    // Starts the scan at once. The partition and the reader must outlive the worker; the
    // partition's seams are reached through its dispatcher.
    DeepScanWorker(Partition& partition, readWriteInterface& reader);
    // Joins the thread; a running scan is asked to stop first.
    ~DeepScanWorker();
    DeepScanWorker(const DeepScanWorker&) = delete;
    DeepScanWorker& operator=(const DeepScanWorker&) = delete;

    // The page's Stop: the scan sees it before its next sector.
    void requestStop() { partition_.stopRequested.store(1); }
    bool finished() const { return finished_.load(); }
    // Waits for the scan and returns its result. Not from the user-interface thread while the
    // scan may still need the dispatcher: that thread must stay free to carry out its calls.
    std::uint32_t wait();

private:
    Partition& partition_;
    std::atomic<bool> finished_{false};
    std::uint32_t result_ = 0;  // written by the thread before finished_, read after the join
    std::thread thread_;
};

}  // namespace dh::storage::partitions
