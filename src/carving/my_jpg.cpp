// The carving engine: the match table, the sector scan and the tree of found files.
#include "carving/my_jpg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "filesystems/common/name_text.h"
#include "platform/checked_math.h"

namespace dh::carving {
namespace {

std::uint8_t clampedLength(std::uint8_t length) {
    // The length byte can say more than the 10 bytes the record holds; only those are tested.
    return std::min<std::uint8_t>(length, static_cast<std::uint8_t>(kSignatureBytes));
}

std::int32_t readLe32(const std::uint8_t* p) {
    const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                            std::uint32_t{p[3]} << 24;
    return static_cast<std::int32_t>(v);
}

}  // namespace

myJpg::myJpg(storage::SharedState& app) : ParserFrame{app} {}

void myJpg::addRecord(const SignatureFileRecord& r) {
    const auto typeNumber = static_cast<std::uint32_t>(types_.size());
    CarveFileType type;
    type.startLength = clampedLength(r.startLength);
    type.endLength = clampedLength(r.endLength);
    type.extension = r.extensionText();
    type.sizeFieldOffset = r.sizeFieldOffset <= 0 ? -1 : r.sizeFieldOffset;
    type.sizeFieldWidth = r.sizeFieldWidth;
    type.headerSize = r.headerSize;
    type.sizeIncludesHeader = r.sizeIncludesHeader;
    type.reserved = r.reserved;
    type.maximumSize = r.maximumSize;
    type.skipSize = r.skipSize;
    type.typeName = r.typeNameText();
    types_.push_back(std::move(type));

    CarveSignatureSource source;
    source.extension = r.extensionText();
    source.extensionLength = r.extensionLength;
    source.startBytes = r.startBytes;
    source.endBytes = r.endBytes;
    source.startLength = clampedLength(r.startLength);
    source.endLength = clampedLength(r.endLength);
    source.typeNumber = typeNumber;
    source.startOffset = r.startOffset;
    sources_.push_back(source);
}

bool myJpg::BuildMatchTable() {
    try {
        const std::size_t n = sources_.size();
        matchTable_.assign(2 * n, CarveSignature{});
        for (std::size_t i = 0; i < n; ++i) {
            const CarveSignatureSource& s = sources_[i];
            matchTable_[i] = {s.startLength, s.typeNumber, s.startOffset, s.startBytes};
            matchTable_[n + i] = {s.endLength, s.typeNumber, 0, s.endBytes};
        }
        // One queue per type, whatever the number of types.
        pending_.assign(types_.size(), {});
    } catch (const std::bad_alloc&) {
        matchTable_.clear();
        return false;
    }
    return true;
}

SignatureMatch myJpg::MatchSignature(platform::ByteView sector) const {
    const std::size_t n = matchTable_.size() / 2;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sector.data());
    for (std::size_t i = 0; i < matchTable_.size(); ++i) {
        const CarveSignature& e = matchTable_[i];
        // A signature of fewer than two bytes never matches; nor does one that would be
        // compared outside the sector.
        if (e.length < 2 || e.offset < 0) continue;
        const auto at = static_cast<std::size_t>(e.offset);
        if (at + e.length > sector.size()) continue;
        bool same = true;
        for (std::size_t j = 0; j < e.length && same; ++j)
            same = e.bytes[j] == '*' || e.bytes[j] == bytes[at + j];
        if (same) return {static_cast<std::int64_t>(e.typeNumber), i < n ? 'S' : 'E'};
    }
    return {};
}

std::u16string myJpg::itemText(std::uint64_t startOffset, std::u16string_view extension) {
    std::u16string text = filesystems::common::utf8ToUtf16(std::to_string(static_cast<long long>(startOffset)) + " .");
    text.append(extension.substr(0, std::min(extension.size(), kExtensionUnits)));
    return text;
}

std::uint64_t myJpg::skipAdvance(std::int64_t skipSize) {
    if (skipSize < static_cast<std::int64_t>(kStep) + 1) return kStep;
    return static_cast<std::uint64_t>(skipSize) / kStep * kStep;
}

std::optional<std::uint64_t> myJpg::sizeFromField(const CarveFileType& type, platform::ByteView sector) const {
    if (type.sizeFieldOffset < 0) return std::nullopt;
    // The bytes taken from the hit sector; what is not taken reads as zero.
    const std::int64_t taken = type.sizeIncludesHeader
                                   ? std::int64_t{type.sizeFieldWidth} + type.sizeFieldOffset
                                   : std::int64_t{type.headerSize} + type.sizeFieldOffset + type.sizeFieldWidth;
    std::array<std::uint8_t, kStep> local{};
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(taken, 0, std::min<std::int64_t>(kStep, static_cast<std::int64_t>(sector.size()))));
    std::memcpy(local.data(), sector.data(), count);
    const auto at = static_cast<std::size_t>(type.sizeFieldOffset);
    if (at + 4 > kStep) return std::nullopt;
    const std::int32_t size = readLe32(local.data() + at);
    if (size <= 0 || size > type.maximumSize) return 0;
    return static_cast<std::uint64_t>(size);
}

std::uint64_t myJpg::actOn(const SignatureMatch& match, platform::ByteView sector, std::uint64_t position) {
    if (match.kind == 0) return kStep;
    const auto t = static_cast<std::size_t>(match.typeNumber);
    const CarveFileType& type = types_[t];
    if (match.kind == 'S') {
        if (type.endLength > 0) {
            pending_[t].push_back({'S', position});
            return kStep;
        }
        if (type.sizeFieldWidth > 0) {
            const auto size = sizeFromField(type, sector);
            if (type.sizeFieldWidth != 4 || !size || *size == 0) return kStep;
            addFound(position, *size, static_cast<std::uint32_t>(t));
            // On to the first sector after the file.
            return (*size + kStep - 1) / kStep * kStep;
        }
        if (type.maximumSize > 0) addFound(position, static_cast<std::uint64_t>(type.maximumSize), static_cast<std::uint32_t>(t));
        return skipAdvance(type.skipSize);
    }
    if (pending_[t].empty()) return kStep;
    const PendingStart start = pending_[t].front();
    pending_[t].pop_front();
    // The file ends with its end signature, which starts this sector.
    std::uint64_t size = position + type.endLength - start.startOffset;
    if (type.maximumSize > 0 && size > static_cast<std::uint64_t>(type.maximumSize))
        size = static_cast<std::uint64_t>(type.maximumSize);
    addFound(start.startOffset, size, static_cast<std::uint32_t>(t));
    return skipAdvance(type.skipSize);
}

void myJpg::addFound(std::uint64_t volumeOffset, std::uint64_t size, std::uint32_t typeNumber) {
    // A found file never reaches beyond the bytes scanned.
    if (volumeOffset >= scanEnd_) return;
    size = std::min(size, scanEnd_ - volumeOffset);
    if (size == 0) return;
    CarveFileType& type = types_[typeNumber];
    const std::uint64_t start = volumeStart_ + volumeOffset;
    const std::uint64_t index = carved_.size();
    carved_.push_back({start, size, typeNumber});
    const std::int64_t count = ++countByName_[type.typeName];
    const std::u16string text = itemText(start, type.extension);
    const std::u16string nodeText =
        type.typeName + filesystems::common::utf8ToUtf16(" (" + std::to_string(static_cast<long long>(count)) + ")");
    const controls::TreeItem node = type.node;
    withTree([&](controls::CXHtmlTree& tree) {
        if (node == controls::kNoItem) return;
        const int icon = icons().GetFileIconIndex(text);
        tree.InsertItem(controls::InsertRequest{text, icon, icon, node, index});
        tree.SetItemText(node, nodeText);
    });
}

void myJpg::flushPending() {
    for (std::size_t t = 0; t < pending_.size(); ++t) {
        auto& queue = pending_[t];
        const std::int64_t maximum = std::max<std::int64_t>(types_[t].maximumSize, 0);
        for (std::size_t i = 0; i < queue.size(); ++i) {
            std::uint64_t size = static_cast<std::uint64_t>(maximum);
            if (i + 1 < queue.size())
                size = std::min(queue[i + 1].startOffset - queue[i].startOffset, static_cast<std::uint64_t>(maximum));
            if (size > 0) addFound(queue[i].startOffset, size, static_cast<std::uint32_t>(t));
        }
        queue.clear();
    }
}

void myJpg::setUpTree() {
    withTree([&](controls::CXHtmlTree& tree) {
        const int folder = icons().GetFolderIconIndex();
        root_ = tree.InsertItem(kCarveRootText, folder, folder, controls::kTreeTop);
        for (CarveFileType& type : types_) {
            auto [it, isNew] = nodeByName_.try_emplace(type.typeName, controls::kNoItem);
            if (isNew) {
                it->second = tree.InsertItem(type.typeName, folder, folder, root_);
                countByName_[type.typeName] = 0;
            }
            type.node = it->second;
        }
        tree.Expand(root_, controls::ExpandCode::Expand);
    });
}

void myJpg::showMessage(std::string_view text) {
    if (!messages) return;
    const platform::Message message{std::string{text}, {}};
    if (dispatcher) dispatcher->runAndWait([&] { messages->show(message); });
    else messages->show(message);
}

bool myJpg::readChunk(std::uint64_t volumeOffset, std::span<std::byte> out, std::vector<bool>& sectorRead) {
    const std::size_t sectors = (out.size() + kStep - 1) / kStep;
    sectorRead.assign(sectors, true);
    const auto readAt = [&](std::uint64_t offset, std::span<std::byte> piece) {
        return reader != nullptr && reader->readAt(volumeStart_ + offset, piece).hasValue();
    };
    if (readAt(volumeOffset, out)) return true;
    // The chunk as a whole failed: take what can be read sector by sector and leave the
    // rest untested, so that no failed read is ever matched as data.
    for (std::size_t i = 0; i < sectors; ++i) {
        const std::size_t at = i * kStep;
        const auto piece = out.subspan(at, std::min(kStep, out.size() - at));
        if (!readAt(volumeOffset + at, piece)) sectorRead[i] = false;
    }
    return false;
}

bool myJpg::CarveImage(const std::string& /*outputFolder*/) {
    if (!BuildMatchTable()) {
        showMessage(kNotInitializedMessage);
        return false;
    }
    const auto startByte = volumeStartByte();
    if (!startByte) {
        showMessage(kNotInitializedMessage);
        return false;
    }
    volumeStart_ = static_cast<std::uint64_t>(*startByte);
    // The scan's last byte must have an image offset.
    if (!platform::addChecked(volumeStart_, byteCount)) {
        showMessage(kNotInitializedMessage);
        return false;
    }
    scanEnd_ = byteCount;
    setUpTree();

    const std::uint64_t wholeChunks = byteCount / kChunkBytes;
    progressRange(static_cast<std::int64_t>(wholeChunks));
    std::vector<std::byte> buffer;
    try {
        buffer.resize(kChunkBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<bool> sectorRead;
    std::array<std::byte, kStep> padded{};

    std::uint64_t position = 0;  // always a multiple of 512: every sector is tested
    bool stopped = false;
    while (position < byteCount && !stopped) {
        const std::uint64_t chunk = position / kChunkBytes;
        const std::uint64_t chunkStart = chunk * kChunkBytes;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, byteCount - chunkStart));
        if (chunk < wholeChunks) progressPosition(static_cast<std::int64_t>(chunk));
        const std::span<std::byte> data{buffer.data(), length};
        readChunk(chunkStart, data, sectorRead);
        while (position < chunkStart + length) {
            if (isStopRequested()) {
                stopped = true;
                break;
            }
            const auto within = static_cast<std::size_t>(position - chunkStart);
            if (!sectorRead[within / kStep]) {
                position += kStep;
                continue;
            }
            platform::ByteView sector;
            if (within + kStep <= length) {
                sector = platform::ByteView{data.data() + within, kStep};
            } else {
                // The last, partial sector of the range: the bytes past its end test as zeros.
                padded.fill(std::byte{0});
                std::memcpy(padded.data(), data.data() + within, length - within);
                sector = padded;
            }
            position += actOn(MatchSignature(sector), sector, position);
        }
    }
    progressPosition(static_cast<std::int64_t>(wholeChunks));
    flushPending();
    matchTable_.clear();
    showMessage(kCarveDoneMessage);
    return true;
}

}  // namespace dh::carving
