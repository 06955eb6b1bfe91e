// DeepScanWorker: the scan thread.
#include "storage/partitions/deep_scan_worker.h"

#include <chrono>

namespace dh::storage::partitions {

DeepScanWorker::DeepScanWorker(Partition& partition, readWriteInterface& reader)
    : partition_{partition}, thread_{[this, &reader] {
          result_ = partition_.DeepScanVolumes(reader);
          finished_.store(true);
      }} {}

DeepScanWorker::~DeepScanWorker() {
    // The scan clears the flag when it starts, so a stop that came before that is repeated
    // until the scan has ended.
    while (thread_.joinable() && !finished()) {
        requestStop();
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    if (thread_.joinable()) thread_.join();
}

std::uint32_t DeepScanWorker::wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
}

}  // namespace dh::storage::partitions
