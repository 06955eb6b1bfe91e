// Saving a FAT file (along its chain, or as one run of clusters) and its list-row texts.
#include <algorithm>
#include <vector>
#include <system_error>

#include "filesystems/common/list_texts.h"
#include "filesystems/common/saved_file.h"
#include "filesystems/fat/fat_parser.h"
#include "platform/file_times.h"

namespace dh::filesystems::fat {

namespace {

// Reads are joined into runs of consecutive clusters of up to this size.
constexpr std::uint64_t kMaxRunBytes = 1u << 20;

// Collects the clusters of a file in order and writes them in runs of consecutive clusters,
// each cut to what is left of the file's size.
class ClusterWriter {
public:
    ClusterWriter(const FatParser& parser, common::SavedFile& file, std::uint64_t remaining)
        : parser_{parser}, file_{file}, remaining_{remaining}, clusterBytes_{parser.clusterBytes()} {}

    enum class Step { More, Done, OutsideVolume, Failed };

    // Adds one cluster; Done once the file's size is reached.
    Step add(std::uint32_t cluster) {
        if (!parser_.clusterOffset(cluster)) {
            if (flush() == Step::Failed) return Step::Failed;
            return Step::OutsideVolume;
        }
        if (runLength_ != 0 && (cluster != runStart_ + runLength_ ||
                                std::uint64_t{runLength_ + 1} * clusterBytes_ > kMaxRunBytes)) {
            if (flush() == Step::Failed) return Step::Failed;
        }
        if (runLength_ == 0) runStart_ = cluster;
        ++runLength_;
        queued_ += std::min<std::uint64_t>(clusterBytes_, remaining_ - queued_);
        if (queued_ == remaining_) return flush() == Step::Failed ? Step::Failed : Step::Done;
        return Step::More;
    }

    Step flush() {
        if (runLength_ == 0) return Step::More;
        const std::uint64_t bytes = queued_;
        buffer_.resize(static_cast<std::size_t>(bytes));
        const std::optional<std::uint64_t> offset = parser_.clusterOffset(runStart_);
        runLength_ = 0;
        queued_ = 0;
        if (!offset || !parser_.readVolumeAt(*offset, buffer_)) return Step::Failed;
        if (!file_.write(buffer_)) return Step::Failed;
        remaining_ -= bytes;
        return Step::More;
    }

    std::uint64_t remaining() const { return remaining_ - queued_; }

private:
    const FatParser& parser_;
    common::SavedFile& file_;
    std::uint64_t remaining_;
    std::uint32_t clusterBytes_;
    std::uint32_t runStart_ = 0;
    std::uint32_t runLength_ = 0;
    std::uint64_t queued_ = 0;  // bytes of the current run still to be read
    platform::Bytes buffer_;
};

// The clusters one file's chain has met: a few in a list, then (for a long chain) one bit per
// cluster of the volume, which bounds it.
class ChainGuard {
public:
    explicit ChainGuard(std::uint64_t lastCluster) : lastCluster_{lastCluster} {}

    // True when `cluster` was met before; records it otherwise.
    bool metBefore(std::uint32_t cluster) {
        if (bits_.empty()) {
            if (std::find(few_.begin(), few_.end(), cluster) != few_.end()) return true;
            few_.push_back(cluster);
            if (few_.size() < kFew) return false;
            bits_.assign(static_cast<std::size_t>(std::min<std::uint64_t>(lastCluster_, kMaxClusters) + 1), false);
            for (const std::uint32_t c : few_) mark(c);
            return false;
        }
        if (cluster >= bits_.size()) return false;  // outside the volume: the chain ends there anyway
        if (bits_[cluster]) return true;
        bits_[cluster] = true;
        return false;
    }

private:
    static constexpr std::size_t kFew = 64;
    static constexpr std::uint64_t kMaxClusters = 0x0FFFFFFF;  // FAT32's cluster numbers
    void mark(std::uint32_t c) {
        if (c < bits_.size()) bits_[c] = true;
    }
    std::uint64_t lastCluster_;
    std::vector<std::uint32_t> few_;
    std::vector<bool> bits_;
};

platform::SavedTimes timesOf(const FatEntryRecord& r) {
    return {
        .creation = platform::dosDateTimeToFileTime(r.crtDate, r.crtTime),
        .access = platform::dosDateTimeToFileTime(r.lstAccDate, 0),
        .modification = platform::dosDateTimeToFileTime(r.wrtDate, r.wrtTime),
    };
}

SaveOutcome discard(common::SavedFile& file) {
    const std::filesystem::path path = file.path();
    (void)file.close();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return SaveOutcome::Failed;
}

}  // namespace

SaveOutcome FatParser::SaveFile(const std::filesystem::path& path, const FatEntryRecord& record) {
    onSaveStarted();
    const std::uint32_t bytes = clusterBytes();
    if (bytes == 0) return SaveOutcome::NotCreated;
    platform::Result<common::SavedFile> created = common::SavedFile::create(path);
    if (!created) return SaveOutcome::NotCreated;
    common::SavedFile& file = created.value();
    const std::uint32_t first = record.firstCluster();
    ClusterWriter writer{*this, file, record.fileSize};

    const auto finishWithTimes = [&] {
        (void)file.finish(timesOf(record));
        return SaveOutcome::Written;
    };
    if (record.fileSize == 0) return finishWithTimes();

    ClusterWriter::Step step = writer.add(first);
    if (step == ClusterWriter::Step::Failed || step == ClusterWriter::Step::OutsideVolume) return discard(file);
    if (step == ClusterWriter::Step::Done) return finishWithTimes();

    // A deleted file's chain is freed (its FAT entries read 0), but its clusters usually still
    // follow one another: it is read as one run, as on a formatted drive.
    const std::uint32_t second = driveFormattedMode() ? variant().endMark : NextCluster(first);
    const bool readAsRun = driveFormattedMode() || (record.deleted == 1 && second == 0);
    if (readAsRun) {
        const std::uint64_t last = driveFormattedLastCluster();
        for (std::uint64_t c = std::uint64_t{first} + 1; c <= last && c <= 0xFFFFFFFFu; ++c) {
            step = writer.add(static_cast<std::uint32_t>(c));
            if (step == ClusterWriter::Step::Failed) return discard(file);
            if (step == ClusterWriter::Step::Done) return finishWithTimes();
            if (step == ClusterWriter::Step::OutsideVolume) break;
            if (isStopRequested()) break;
        }
        // The volume ended first: what was read stays, without the entry's times.
        if (writer.flush() == ClusterWriter::Step::Failed) return discard(file);
        (void)file.close();
        return SaveOutcome::Partial;
    }

    // Along the chain; a chain that ends before the size leaves a shorter file. A cluster met a
    // second time ends it too: a loop in the FAT would otherwise repeat its clusters up to the
    // file's size (gigabytes of the same bytes on a damaged volume).
    ChainGuard guard{driveFormattedLastCluster()};
    (void)guard.metBefore(first);
    for (std::uint32_t next = second; !endsChain(next) && !guard.metBefore(next); next = NextCluster(next)) {
        step = writer.add(next);
        if (step == ClusterWriter::Step::Failed) return discard(file);
        if (step != ClusterWriter::Step::More) break;
    }
    if (writer.flush() == ClusterWriter::Step::Failed) return discard(file);
    return finishWithTimes();
}

controls::FileListRow FatParser::FormatListRow(const FatEntryRecord& record) {
    const auto timeText = [](std::uint16_t date, std::uint16_t time) {
        const DosDate d = decodeDosDate(date);
        const DosTime t = decodeDosTime(time);
        return common::formatListTime(d.month, d.day, d.year, t.hour, t.minute);
    };
    controls::FileListRow row;
    row.creationTimeText = timeText(record.crtDate, record.crtTime);
    const DosDate access = decodeDosDate(record.lstAccDate);
    row.accessTimeText = common::formatListDate(access.month, access.day, access.year);
    row.modificationTimeText = timeText(record.wrtDate, record.wrtTime);
    if (record.attr & 0x01) row.attributeText += "-R";
    if (record.attr & 0x02) row.attributeText += "-H";
    if (record.attr & 0x04) row.attributeText += "-S";
    if (record.attr & 0x20) row.attributeText += "-A";
    return row;
}

std::string FatParser::FormatSizeText(const FatEntryRecord& record) {
    return common::formatSizeText(static_cast<std::int64_t>(record.fileSize));
}

}  // namespace dh::filesystems::fat
