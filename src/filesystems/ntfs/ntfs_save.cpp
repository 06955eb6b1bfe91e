// ntfs: writing a found file to the host (resident, plain, sparse, compressed and attribute-
// list data), and the list row and size text of an entry.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <climits>
#include <cstdlib>
#include <functional>
#include <new>
#include <utility>

#include "filesystems/common/list_texts.h"
#include "filesystems/common/name_text.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "platform/work_pool.h"
#include "platform/checked_math.h"

namespace dh::filesystems::ntfs {
namespace nl = ::dh::filesystems::ntfs;

// Where a file's data comes from and how it is stored.
struct ntfs::DataSource {
    enum class Path { Nothing, Resident, Plain, Compressed };
    Path path = Path::Nothing;
    bool fromAttributeList = false;
    // Resident: the value in this record.
    RecordBytes residentRecord{};
    std::uint32_t valueOffset = 0;
    std::uint32_t valueLength = 0;
    // Non-resident.
    std::vector<DataRun> runs;
    std::uint64_t totalClusters = 0;  // compressed: the clusters the units are cut from
    std::uint16_t compressionExponent = 0;
    std::uint64_t realSize = 0;
};

namespace {

// Compressed files are unpacked this many output bytes at a time, the units side by side.
constexpr std::uint64_t kUnpackBatchBytes = std::uint64_t{8} << 20;

// Writes pieces of a file until its size is reached: the piece that passes the size is cut
// there and ends the file. A failed write ends it too.
class Emitter {
public:
    Emitter(common::SavedFile& file, std::uint64_t limit) : file_{file}, limit_{limit} {}

    // Once the size is reached, every later piece would be cut to nothing.
    bool done() const { return failed_ || counted_ >= limit_; }

    void bytes(ByteView piece) {
        if (done()) return;
        const std::uint64_t n = std::min<std::uint64_t>(piece.size(), limit_ - counted_);
        if (!file_.write(piece.first(n))) failed_ = true;
        counted_ += n;
    }

    void zeros(std::uint64_t count) {
        if (done()) return;
        const std::uint64_t n = std::min(count, limit_ - counted_);
        if (!file_.writeZeros(n)) failed_ = true;
        counted_ += n;
    }

    bool failed() const { return failed_; }

private:
    common::SavedFile& file_;
    std::uint64_t limit_;
    std::uint64_t counted_ = 0;
    bool failed_ = false;
};

// "%d"-style reading of a decimal number: leading white space and a sign allowed, reading
// stops at the first other character; nullopt without a digit.
std::optional<std::int64_t> decimalOf(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, text[at] - '0', &value))
            return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

// --- records --------------------------------------------------------------------------------------

std::optional<std::uint64_t> ntfs::recordOffsetOf(std::uint64_t recordNumber) const {
    if (scanMode == kDeepScan) {
        // The deep scan's entries are positions: the record is looked up by its number.
        const auto it = std::lower_bound(recordOffsets_.begin(), recordOffsets_.end(), recordNumber,
                                         [](const auto& a, std::uint64_t r) { return a.first < r; });
        if (it == recordOffsets_.end() || it->first != recordNumber) return std::nullopt;
        return it->second;
    }
    if (recordNumber >= entries.size()) return std::nullopt;
    return entries[recordNumber].diskOffset;
}

std::uint64_t ntfs::dataRecordOffset(std::uint64_t index) const {
    if (index >= entries.size()) return 0;
    const std::uint64_t own = entries[index].diskOffset;
    // A record whose attributes outgrew it keeps some (a $FILE_NAME among them) in extension
    // records that name their base record; the data and the times stay with the base.
    RecordBytes stored{};
    if (!readRecordAt(own, stored)) return own;
    const RecordHeader h = decodeRecordHeader(stored);
    if (h.signature != kSignatureFile || (h.baseRecord == 0 && h.baseSequence == 0)) return own;
    const std::optional<std::uint64_t> baseOffset = recordOffsetOf(h.baseRecord);
    if (!baseOffset || !readRecordAt(*baseOffset, stored)) return own;
    const RecordHeader b = decodeRecordHeader(stored);
    const bool numberMatches = b.recordNumber == static_cast<std::uint32_t>(h.baseRecord) ||
                               (b.recordNumber == 0 && scanMode != kDeepScan);
    if (b.signature != kSignatureFile || b.baseRecord != 0 || b.baseSequence != 0 || !numberMatches) return own;
    return *baseOffset;
}

ntfs::LoadedRecord ntfs::LoadRecord(std::uint64_t index) const {
    if (index >= entries.size()) return {};
    return loadRecordAt(dataRecordOffset(index));
}

StandardInformation ntfs::ReadStandardInformation(std::uint64_t recordOffset) const {
    const LoadedRecord r = loadRecordAt(recordOffset);
    return decodeStandardInformation(r.fixed, r.attributes);
}

std::optional<DataAttributeInfo> ntfs::GetDataAttributeInfo(const LoadedRecord& record) const {
    return dataAttributeInfoOf(record.attributes);
}

std::vector<std::uint64_t> ntfs::ReadAttributeList(const LoadedRecord& record) const {
    return dataRecordsOfAttributeList(attributeListValue(record));
}

std::optional<ntfs::DataSource> ntfs::dataSourceOf(const LoadedRecord& record) const {
    // Data described by an attribute list: the extents of the unnamed $DATA in the records
    // the list names, in list order (the record itself may be one of them). The first
    // extent holds the sizes and the kind.
    std::vector<std::uint64_t> listed;  // volume offsets of the listed records
    for (const AttributeListEntry& e : attributeListEntries(attributeListValue(record))) {
        if (e.type != kData || e.nameLength != 0) continue;
        const std::optional<std::uint64_t> at = recordOffsetOf(e.recordNumber);
        if (!at) break;
        listed.push_back(*at);
    }
    if (!listed.empty()) {
        DataSource s;
        s.fromAttributeList = true;
        const LoadedRecord first = loadRecordAt(listed.front());
        const DataAttributeInfo info = dataAttributeInfoOf(first.attributes).value_or(DataAttributeInfo{});
        if (info.residency == 'R') {
            s.path = DataSource::Path::Resident;
            s.residentRecord = first.fixed;
            s.valueOffset = info.valueOffset;
            s.valueLength = info.valueLength;
            return s;
        }
        for (std::uint64_t at : listed) {
            for (const DataRun& run : runsOfRecord(at, kData, nullptr)) {
                s.runs.push_back(run);
                s.totalClusters += run.clusterCount;
            }
        }
        s.path = info.kind == DataKind::Compressed ? DataSource::Path::Compressed : DataSource::Path::Plain;
        s.compressionExponent = info.compressionExponent;
        s.realSize = info.realSize;
        return s;
    }

    const std::optional<DataAttributeInfo> info = dataAttributeInfoOf(record.attributes);
    if (!info) return std::nullopt;
    DataSource s;
    if (info->residency == 'R') {
        s.path = DataSource::Path::Resident;
        s.residentRecord = record.fixed;
        s.valueOffset = info->valueOffset;
        s.valueLength = info->valueLength;
    } else if (info->kind == DataKind::Compressed) {
        DecodedRuns decoded = nl::GetDataRuns(record.fixed, record.attributes, kData);
        s.path = DataSource::Path::Compressed;
        s.runs = std::move(decoded.runs);
        s.totalClusters = decoded.totalClusters;
    } else {
        // Normal, encrypted (written as stored) or flags of no known kind.
        s.path = DataSource::Path::Plain;
        s.runs = DataClusterRuns(record.fixed, record.attributes);
    }
    s.compressionExponent = info->compressionExponent;
    s.realSize = info->realSize;
    return s;
}

// --- writing --------------------------------------------------------------------------------------

void ntfs::writeData(const DataSource& source, const LoadedRecord&, common::SavedFile& file) const {
    switch (source.path) {
    case DataSource::Path::Nothing: return;
    case DataSource::Path::Resident: {
        if (source.valueOffset >= kRecordSize) return;
        const std::size_t n = std::min<std::size_t>(source.valueLength, kRecordSize - source.valueOffset);
        Emitter out{file, maxSavedFileBytes};
        out.bytes(ByteView{source.residentRecord}.subspan(source.valueOffset, n));
        return;
    }
    case DataSource::Path::Plain: writePlain(source, file); return;
    case DataSource::Path::Compressed: writeCompressed(source, file); return;
    }
}

void ntfs::writePlain(const DataSource& source, common::SavedFile& file) const {
    if (clusterSize <= 0) return;
    const auto cs = static_cast<std::uint64_t>(clusterSize);
    const std::uint64_t volumeClusters = volumeLimitBytes() / cs;
    const std::uint64_t limit = std::min(source.realSize, maxSavedFileBytes);
    // Pieces of up to kCopyPieceBytes, but no larger than the file needs: most files are
    // small, and the buffer is not cleared (every byte written is read first).
    const std::uint64_t pieceClusters =
        std::clamp<std::uint64_t>(limit / cs + 1, 1, std::max<std::uint64_t>(1, kCopyPieceBytes / cs));
    const auto storage = std::make_unique_for_overwrite<std::byte[]>(pieceClusters * cs);
    const std::span<std::byte> buffer{storage.get(), pieceClusters * cs};
    Emitter out{file, limit};
    for (const DataRun& run : source.runs) {
        for (std::uint64_t k = 0; k < run.clusterCount && !out.done(); k += pieceClusters) {
            const std::uint64_t n = std::min<std::uint64_t>(pieceClusters, run.clusterCount - k);
            if (run.firstCluster == 0) {  // a sparse run: zeros, never the volume's cluster 0
                out.zeros(n * cs);
                continue;
            }
            const std::uint64_t first = std::uint64_t{run.firstCluster} + k;
            if (first >= volumeClusters) break;  // the rest of the run cannot be read: left out
            const std::uint64_t readable = std::min(n, volumeClusters - first);
            const std::span<std::byte> piece{buffer.data(), readable * cs};
            if (readVolumeAt(first * cs, piece)) {
                out.bytes(piece);
                continue;
            }
            // Read cluster by cluster: an unreadable one is left out.
            for (std::uint64_t c = 0; c < readable && !out.done(); ++c) {
                const std::span<std::byte> one{buffer.data(), cs};
                if (readVolumeAt((first + c) * cs, one)) out.bytes(one);
            }
        }
        if (out.done()) break;
    }
}

namespace {

// The cluster numbers along a run list: first + k for each cluster of a run (0 for every
// cluster of a run whose first cluster is 0, a sparse run), then 0 past the runs.
class ClusterNumbers {
public:
    explicit ClusterNumbers(std::span<const DataRun> runs) : runs_{runs} {}
    std::uint64_t next() {
        while (run_ < runs_.size() && k_ >= runs_[run_].clusterCount) {
            ++run_;
            k_ = 0;
        }
        if (run_ >= runs_.size()) return 0;
        const DataRun& r = runs_[run_];
        const std::uint64_t n = r.firstCluster == 0 ? 0 : std::uint64_t{r.firstCluster} + k_;
        ++k_;
        return n;
    }

private:
    std::span<const DataRun> runs_;
    std::size_t run_ = 0;
    std::uint64_t k_ = 0;
};

}  // namespace

void ntfs::writeCompressed(const DataSource& source, common::SavedFile& file) const {
    if (clusterSize <= 0) return;
    const auto cs = static_cast<std::uint64_t>(clusterSize);
    const std::uint64_t volumeLimit = volumeLimitBytes();
    const std::uint64_t volumeClusters = volumeLimit / cs;
    // The clusters are taken as one buffer of totalClusters x clusterSize bytes: more than the
    // volume holds cannot be had, and nothing is written.
    const std::optional<std::uint64_t> dataBytes = platform::mulChecked(source.totalClusters, cs);
    if (!dataBytes || *dataBytes > volumeLimit) return;

    const unsigned shift = source.compressionExponent % 32u;
    const auto unitClusters = static_cast<std::uint16_t>(shift < 16 ? 1u << shift : 0u);

    // Fills `out` with the clusters `numbers` names, one read per stretch of consecutive
    // clusters; sparse, unreadable and out-of-volume clusters are zeros.
    const auto readClusters = [&](std::span<const std::uint64_t> numbers, std::span<std::byte> out) {
        std::fill(out.begin(), out.end(), std::byte{0});
        for (std::size_t i = 0; i < numbers.size();) {
            if (numbers[i] == 0 || numbers[i] >= volumeClusters) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < numbers.size() && numbers[j] == numbers[j - 1] + 1 && numbers[j] < volumeClusters) ++j;
            const std::span<std::byte> piece = out.subspan(i * cs, (j - i) * cs);
            if (!readVolumeAt(numbers[i] * cs, piece)) {
                for (std::size_t c = i; c < j; ++c) {
                    const std::span<std::byte> one = out.subspan(c * cs, cs);
                    if (!readVolumeAt(numbers[c] * cs, one)) std::fill(one.begin(), one.end(), std::byte{0});
                }
            }
            i = j;
        }
    };

    ClusterNumbers numbersOf{source.runs};
    if (unitClusters == 0) {
        // No units: the clusters as they are stored, up to the real size.
        Emitter out{file, std::min({source.realSize, *dataBytes, maxSavedFileBytes})};
        const std::uint64_t pieceClusters =
            std::clamp<std::uint64_t>(source.totalClusters, 1, std::max<std::uint64_t>(1, kCopyPieceBytes / cs));
        std::vector<std::uint64_t> numbers;
        Bytes buffer(pieceClusters * cs);
        for (std::uint64_t done = 0; done < source.totalClusters && !out.done();) {
            const std::uint64_t n = std::min(pieceClusters, source.totalClusters - done);
            numbers.resize(n);
            for (auto& c : numbers) c = numbersOf.next();
            readClusters(numbers, std::span{buffer}.first(n * cs));
            out.bytes(ByteView{buffer}.first(n * cs));
            done += n;
        }
        return;
    }

    const std::uint64_t unitBytes = std::uint64_t{unitClusters} * cs;
    if (unitBytes > kMaxCompressionUnitBytes) return;
    // The units are read in order a batch at a time, unpacked side by side (each unit is a
    // stream of its own) and written in order.
    const std::uint64_t units = source.totalClusters / unitClusters;
    const std::size_t batch =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(kUnpackBatchBytes / unitBytes, 1, std::max<std::uint64_t>(units, 1)));
    enum class Kind { Sparse, Packed, Stored };
    struct Unit {
        Kind kind = Kind::Sparse;
        std::size_t streamBytes = 0;
        std::size_t produced = 0;
    };
    std::vector<Unit> batchUnits(batch);
    Bytes input(batch * unitBytes);
    Bytes output(batch * unitBytes);
    std::vector<std::uint64_t> numbers(unitClusters);
    const auto slice = [&](Bytes& bytes, std::size_t b) { return std::span{bytes}.subspan(b * unitBytes, unitBytes); };
    platform::WorkPool pool{platform::WorkPool::helpersFor(static_cast<std::size_t>(std::min<std::uint64_t>(units, SIZE_MAX)))};
    const std::function<void(std::size_t)> unpack = [&](std::size_t b) {
        Unit& unit = batchUnits[b];
        if (unit.kind != Kind::Packed) return;
        const std::span<std::byte> into = slice(output, b);
        std::fill(into.begin(), into.end(), std::byte{0});
        DecompressionContext context{slice(input, b).first(unit.streamBytes), into};
        Lznt1Decompress(context);  // an error keeps what was produced so far
        unit.produced = context.outputPosition;
    };
    Emitter out{file, std::min(source.realSize, maxSavedFileBytes)};
    for (std::uint64_t u = 0; u < units && !out.done();) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(batch, units - u));
        for (std::size_t b = 0; b < n; ++b) {
            std::size_t used = 0;  // 1 + the position of the unit's last allocated cluster
            for (std::size_t k = 0; k < unitClusters; ++k) {
                numbers[k] = numbersOf.next();
                if (numbers[k] != 0) used = k + 1;
            }
            Unit& unit = batchUnits[b];
            if (used == 0) {
                unit = {Kind::Sparse};
            } else if (numbers[unitClusters - 1] == 0) {
                // A compressed unit: its allocated clusters hold the LZNT1 stream.
                unit = {Kind::Packed, used * cs};
                readClusters(std::span{numbers}.first(used), slice(input, b).first(used * cs));
            } else {
                unit = {Kind::Stored};
                readClusters(numbers, slice(input, b));  // stored as it is
            }
        }
        pool.run(n, unpack);
        for (std::size_t b = 0; b < n && !out.done(); ++b) {
            const Unit& unit = batchUnits[b];
            if (unit.kind == Kind::Sparse) out.zeros(unitBytes);
            else if (unit.kind == Kind::Packed) out.bytes(ByteView{slice(output, b)}.first(unit.produced));
            else out.bytes(slice(input, b));
        }
        u += n;
    }
}

// --- saving -----------------------------------------------------------------------------------------

void ntfs::showMessage(std::string text) const {
    if (messages) messages->show(platform::titledMessage(std::move(text), platform::MessageIcon::Information));
}

bool ntfs::SaveFile(std::string_view indexText) {
    const std::string chosenName = std::exchange(outputFileName, std::string{});
    const std::optional<std::int64_t> parsed = decimalOf(indexText);
    if (!parsed || *parsed < 0 || static_cast<std::uint64_t>(*parsed) >= entries.size()) return false;
    const auto i = static_cast<std::uint64_t>(*parsed);
    const MftEntry& entry = entries[i];
    const std::u16string nameText{common::trimWhiteSpace(entry.nameText())};
    if (!entry.name) return false;

    // The name comes from the volume: it is made into one safe name inside the folder. A name
    // chosen by the caller is made safe the same way.
    const std::filesystem::path target = chosenName.empty() ? common::safeChildPath(outputFolder, nameText)
                                                            : common::safeChildPath(outputFolder, std::string_view{chosenName});
    outputFolder = target;
    auto created = common::SavedFile::create(target);
    if (!created) return false;
    common::SavedFile& file = *created;

    const LoadedRecord record = LoadRecord(i);
    if (record.header.signature != kSignatureFile) {
        showMessage("Not a valid entry...");
        (void)file.close();
        return false;
    }

    std::optional<DataSource> source = dataSourceOf(record);
    if (source && !source->fromAttributeList && entry.isDirectory()) {
        showMessage(common::printfText("This is  %s directory .Please specify file names ",
                                       common::utf16ToUtf8(nameText).c_str()));
        source.reset();
    }
    if (source) writeData(*source, record, file);

    const StandardInformation times = decodeStandardInformation(record.fixed, record.attributes);
    const auto finished = file.finish(platform::SavedTimes{
        .creation = times.creation, .access = times.access, .modification = times.modification});
    return bool(finished);
}

// --- texts --------------------------------------------------------------------------------------------

void ntfs::FormatListRow(controls::FileListRow& row, const MftEntry& entry) const {
    std::uint64_t offset = entry.diskOffset;
    if (entry.index < entries.size() && entries[entry.index].diskOffset == entry.diskOffset)
        offset = dataRecordOffset(entry.index);
    const StandardInformation si = ReadStandardInformation(offset);
    const auto text = [](platform::FileTime t) {
        const auto local = platform::fileTimeToLocalCalendar(t);
        return local ? common::formatListTime(*local) : std::string{};
    };
    row.creationTimeText = text(si.creation);
    row.accessTimeText = text(si.access);
    row.modificationTimeText = text(si.modification);
    row.attributeText = si.attributeLetters;
}

std::string ntfs::FormatSizeText(std::uint64_t index) const {
    std::int64_t size = 0;
    if (index < entries.size()) {
        const LoadedRecord record = LoadRecord(index);
        if (record.dataInAttributeList) {
            // Clusters x cluster size of every $DATA extent the list names.
            std::uint64_t clusters = 0;
            for (std::uint64_t r : ReadAttributeList(record)) {
                const std::optional<std::uint64_t> at = recordOffsetOf(r);
                if (!at) break;
                for (const DataRun& run : runsOfRecord(*at, kData, nullptr))
                    clusters += run.clusterCount;
            }
            size = static_cast<std::int64_t>(clusters * static_cast<std::uint64_t>(clusterSize));
        } else if (const auto info = dataAttributeInfoOf(record.attributes)) {
            size = info->residency == 'R' ? static_cast<std::int64_t>(info->valueLength)
                                          : static_cast<std::int64_t>(info->realSize);
        }
    }
    return common::formatSizeText(size);
}

}  // namespace dh::filesystems::ntfs
