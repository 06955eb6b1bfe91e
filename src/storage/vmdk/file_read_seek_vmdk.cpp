// FileReadSeekVmdk: open, grain mapping and the grain table cache.
#include "storage/vmdk/file_read_seek_vmdk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "storage/entry_table.h"

namespace dh::storage {
namespace {

// Opens a sparse VMDK image and resolves disk positions through two levels of tables. open checks
// the header, reads the descriptor text, loads the redundant grain directory and takes the disk
// size from the descriptor's extents, not from the header's capacity. chooseMode then picks, from
// the extent types, how mapPosition treats a position. In sparse mode mapPosition goes from
// directory entry to grain table to grain, and grainTable loads those tables on demand into a
// cache guarded by a mutex.
constexpr const char* kNotVmdk = "Not a valid vmdk file";
constexpr const char* kCompressedVmdk = "Compressed vmdk images are not supported";

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal walks b for as many characters as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters because tolower is undefined for negative values other than EOF,
               // which a plain char can hold.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool FileReadSeekVmdk::open(const std::filesystem::path& path) {
    auto file = platform::File::openReadOnly(path);  // read-only: the image is never written
    if (!file) return false;
    image_ = std::move(*file);
    fileLength = static_cast<std::int64_t>(image_.size());

    std::array<std::byte, vmdk::kHeaderSize> headerBytes{};
    // A short read is not an error here. The buffer starts zeroed, so fields beyond the bytes read
    // decode as 0, and an empty file takes the branch for a wrong magic number.
    const auto got = image_.readAt(0, headerBytes);
    if (!got) {
        showInformation(kNotVmdk);
        return false;
    }
    setFilePosition(*got);
    const auto header = vmdk::decodeSparseHeader(headerBytes);
    if (header->magic != vmdk::kMagic) {
        // Not a sparse extent: one empty extent, and seeks that position nowhere.
        info_.extents.push_back({});
        app_.totalSectors = 0;
        chooseMode();
        return true;
    }
    // Compressed grains (streamOptimized images) would be returned as if they were the disk's
    // sectors: refuse them rather than present the compressed bytes as data.
    if (header->flags & vmdk::kCompressedGrainsFlag) {
        showInformation(kCompressedVmdk);
        return false;
    }
    // This must pass before the geometry is used below: both factors become divisors, and their
    // bounds keep sectorsPerGrainTable_ at 2^30 or less.
    if (!vmdk::validateGrainGeometry(*header)) {
        showInformation(kNotVmdk);
        return false;
    }

    std::vector<char> descriptor;
    const std::uint64_t capacityBytes =
        header->capacity > std::numeric_limits<std::uint64_t>::max() / 512 ? std::numeric_limits<std::uint64_t>::max()
                                                                         : header->capacity * 512;
    // Offset and size must each lie below the capacity. As capacityBytes is clamped to 64 bits,
    // the multiplications by 512 below cannot wrap.
    const bool hasDescriptor = header->descriptorOffset > 0 && header->descriptorSize > 0 &&
                               header->descriptorOffset < capacityBytes / 512 &&
                               header->descriptorSize < capacityBytes / 512;
    if (hasDescriptor) {
        const std::uint64_t bytes = std::min(header->descriptorSize * 512, vmdk::kMaxDescriptorBytes);
        descriptor.resize(bytes);
        const auto read = image_.readAt(header->descriptorOffset * 512,
                                        {reinterpret_cast<std::byte*>(descriptor.data()), bytes});
        if (!read || *read != bytes) {
            showInformation(kNotVmdk);
            return false;
        }
        setFilePosition(header->descriptorOffset * 512 + bytes);
    }

    grainSize_ = header->grainSize;
    entriesPerGrainTable_ = header->entriesPerGrainTable;
    sectorsPerGrainTable_ = grainSize_ * entriesPerGrainTable_;
    // Rounds up without an addition that could overflow. With 128-sector grains and 512 entries a
    // table covers 65536 sectors, so a capacity of 100000 needs 1 + 1 = 2 entries.
    const std::uint64_t directoryEntries =
        header->capacity / sectorsPerGrainTable_ + (header->capacity % sectorsPerGrainTable_ != 0);
    // An offset too large for 64 bits is clamped, since a wrapped product could point at unrelated
    // bytes near the start of the file.
    const std::uint64_t directoryOffset =
        header->redundantDirectoryOffset > std::numeric_limits<std::uint64_t>::max() / 512
            ? std::numeric_limits<std::uint64_t>::max()
            : header->redundantDirectoryOffset * 512;
    auto directory = readEntryTable(image_, directoryOffset, directoryEntries, Endian::Little);
    if (!directory) {
        showInformation(kNotVmdk);
        return false;
    }
    grainDirectory_ = std::move(*directory);
    directoryEntriesNeeded_ = directoryEntries;

    if (!hasDescriptor) {
        // No extents, so every seek fails; the size is that of no extent at all.
        app_.totalSectors = 0;
        return true;
    }
    // A descriptor that does not parse fails the open without a message box.
    if (!vmdk::parseDescriptor({descriptor.data(), descriptor.size()}, info_)) return false;
    if (!info_.extents.empty()) lastExtentType_ = info_.extents.back().extentType;

    // The extents' sum must stay a size in bytes that positions can reach.
    std::uint64_t sum = 0;
    for (const auto& e : info_.extents) {
        // The cast keeps the value because parseExtentLines stores 0 for a negative or unreadable
        // count.
        if (__builtin_add_overflow(sum, static_cast<std::uint64_t>(e.sectorCount), &sum) ||
            sum > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / kSectorSize) {
            showInformation(kNotVmdk);
            return false;
        }
    }
    app_.totalSectors = sum;
    chooseMode();
    return true;
}

// Looks at the first and the last extent only, and SPARSE wins over FLAT: a FLAT first extent with
// a SPARSE last one gives Sparse. It has to run after info_ and lastExtentType_ are filled in.
void FileReadSeekVmdk::chooseMode() {
    const std::string& first = info_.extents.empty() ? std::string{} : info_.extents.front().extentType;
    if (equalsNoCase(first, "SPARSE") || equalsNoCase(lastExtentType_, "SPARSE"))
        mode_ = Mode::Sparse;
    else if (equalsNoCase(first, "FLAT") || equalsNoCase(lastExtentType_, "FLAT"))
        mode_ = Mode::Flat;
    else
        mode_ = Mode::None;
}

std::shared_ptr<const FileReadSeekVmdk::GrainTable> FileReadSeekVmdk::grainTable(
    std::uint32_t tableSector) const {
    // The lock is held through the file read, so threads that want the same table at once cause a
    // single read.
    std::lock_guard lock{cacheMutex_};
    if (const auto it = tableCache_.find(tableSector); it != tableCache_.end()) return it->second;
    auto entries = readEntryTable(image_, std::uint64_t{tableSector} * 512, entriesPerGrainTable_,
                                  Endian::Little);
    // A short table counts as unreadable, which keeps the index in mapPosition within range.
    // Failures are not cached, so a later call tries again.
    if (!entries || entries->size() != entriesPerGrainTable_) return nullptr;
    // Clearing the cache does not disturb a caller still using a table, because its shared_ptr
    // keeps that table alive. The test precedes the insertion, so the total can pass the limit by
    // one table.
    if (cachedBytes_ > kMaxCachedTableBytes) {
        tableCache_.clear();
        cachedBytes_ = 0;
    }
    auto table = std::make_shared<const GrainTable>(std::move(*entries));
    cachedBytes_ += table->size() * 4;
    tableCache_.emplace(tableSector, table);
    return table;
}

// Example with 128-sector grains and 512-entry tables: position 40000100 is sector 78125, byte
// 100. That gives directory index 1, sector 12589 within the table, grain entry 98 and sector 45
// within the grain. If that entry is 2048, the file offset is (2048 + 45) * 512 + 100 = 1071716,
// and the run to the grain's end is 83 * 512 - 100 = 42396 bytes.
Mapping FileReadSeekVmdk::mapPosition(std::int64_t diskPosition) const {
    if (info_.extents.empty()) return {};
    constexpr auto kToEnd = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    switch (mode_) {
    case Mode::None: return {Mapping::Kind::Unmoved, 0, 0};
    case Mode::Flat:
        // The opened file is read as the flat data itself.
        if (diskPosition < 0) return {Mapping::Kind::Hole, 0, static_cast<std::uint64_t>(-diskPosition)};
        // The run reaches to the largest position, as the length of the file is not considered
        // here.
        return {Mapping::Kind::Data, static_cast<std::uint64_t>(diskPosition),
                kToEnd - static_cast<std::uint64_t>(diskPosition)};
    case Mode::Sparse: break;
    }
    if (grainDirectory_.empty()) return {Mapping::Kind::Unmoved, 0, 0};
    if (diskPosition < 0) return {};
    const auto p = static_cast<std::uint64_t>(diskPosition);
    const std::uint64_t sector = p / 512;
    const std::uint64_t withinGrain = sector % grainSize_;
    const std::uint64_t directoryIndex = sector / sectorsPerGrainTable_;
    const std::uint64_t inTable = sector % sectorsPerGrainTable_;
    const std::uint64_t byteInSector = p % 512;

    // With no table, the answer is the same for everything the table would cover, so the run
    // extends to the end of that range and not just of one grain.
    const std::uint64_t tableRun = (sectorsPerGrainTable_ - inTable) * 512 - byteInSector;
    // A directory entry the file was cut before, or a table it does not hold, is lost: reading
    // there fails. A directory entry of 0, or a position past what the capacity needs, has no
    // table: zeros.
    if (directoryIndex >= grainDirectory_.size()) {
        const bool lost = directoryIndex < directoryEntriesNeeded_;
        return {lost ? Mapping::Kind::Unreadable : Mapping::Kind::Hole, 0, tableRun};
    }
    const std::uint32_t tableSector = grainDirectory_[directoryIndex];
    if (tableSector < 1) return {Mapping::Kind::Hole, 0, tableRun};
    const auto table = grainTable(tableSector);
    if (!table) return {Mapping::Kind::Unreadable, 0, tableRun};

    const std::uint64_t grainRun = (grainSize_ - withinGrain) * 512 - byteInSector;
    // Entries are per grain, hence the division. inTable is below grainSize_ *
    // entriesPerGrainTable_, so the index stays inside a full table.
    const std::uint32_t grainSector = (*table)[inTable / grainSize_];
    if (grainSector < 2) return {Mapping::Kind::Hole, 0, grainRun};  // absent or all zeros
    return {Mapping::Kind::Data, (std::uint64_t{grainSector} + withinGrain) * 512 + byteInSector,
            grainRun};
}

}  // namespace dh::storage
