// myJpg: the carving engine. It reads a volume in 1 MiB chunks, tests every 512-byte sector
// against a table of start and end signatures, pairs start hits with later end hits of the
// same type, uses a size stored in a file's header or a fixed size where a type has no end
// signature, and builds a tree of what it found: "RAW RECOVERY ", one node per type name, one
// item per found file. It writes no files; each found file is a CarvedFile (start, size).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "carving/signature_record.h"
#include "filesystems/common/parser_frame.h"
#include "platform/messages.h"

namespace dh::carving {

inline constexpr std::u16string_view kCarveRootText = u"RAW RECOVERY ";
inline constexpr std::string_view kNotInitializedMessage = "not properly initialized";
inline constexpr std::string_view kCarveDoneMessage = "done..";

struct CarveFileType {
    std::uint8_t startLength = 0;
    std::uint8_t endLength = 0;  // 0: no end signature
    std::u16string extension;    // at most 4 units
    std::int32_t sizeFieldOffset = -1;
    std::int32_t sizeFieldWidth = 0;
    std::int32_t headerSize = 0;
    std::uint8_t sizeIncludesHeader = 0;
    std::uint32_t reserved = 0;
    std::int64_t maximumSize = 0;
    std::int64_t skipSize = 0;
    std::u16string typeName;  // at most 50 units
    controls::TreeItem node = controls::kNoItem;
};

struct CarveSignatureSource {
    std::u16string extension;
    std::uint8_t extensionLength = 0;
    std::array<std::uint8_t, kSignatureBytes> startBytes{};
    std::array<std::uint8_t, kSignatureBytes> endBytes{};
    std::uint8_t startLength = 0;
    std::uint8_t endLength = 0;
    std::uint32_t typeNumber = 0;
    std::int32_t startOffset = 0;
};

// One entry of the match table.
struct CarveSignature {
    std::uint8_t length = 0;
    std::uint32_t typeNumber = 0;
    std::int32_t offset = 0;  // within the sector
    std::array<std::uint8_t, kSignatureBytes> bytes{};
};

struct PendingStart {
    char kind = 'S';
    std::uint64_t startOffset = 0;  // bytes from the volume's first byte
};

struct CarvedFile {
    std::uint64_t startOffset = 0;  // bytes from the image's first byte
    std::uint64_t size = 0;
    std::uint32_t typeNumber = 0;  // the type it was found as
    bool operator==(const CarvedFile&) const = default;
};

// A sector's match: the type number and 'S' (start) or 'E' (end); type -1 and kind 0 for none.
struct SignatureMatch {
    std::int64_t typeNumber = -1;
    char kind = 0;
    bool operator==(const SignatureMatch&) const = default;
};

// The page (or a tool) appends one source and one type per record, sets the frame's reader,
// volumeEntry (its start sector is where the scan begins), tree, dispatcher, progress and
// stop members and byteCount, then runs CarveImage on one worker thread.
class myJpg final : public filesystems::common::ParserFrame {
public:
    static constexpr std::size_t kStep = 512;
    static constexpr std::size_t kChunkBytes = 1'048'576;

    explicit myJpg(storage::SharedState& app);

    // Appends the record's source and type; its type number is its position in the type
    // list (for a list the editor wrote, its index plus the types of earlier lists).
    void addRecord(const SignatureFileRecord& record);
    std::size_t typeCount() const { return types_.size(); }
    const std::vector<CarveFileType>& types() const { return types_; }
    const std::vector<CarveSignatureSource>& sources() const { return sources_; }

    // Bytes to scan from the volume's first byte (the volume's size in MB x 2^20).
    std::uint64_t byteCount = 0;
    // Message boxes ("not properly initialized", "done.."); null: none.
    platform::MessageSink* messages = nullptr;

    bool BuildMatchTable();
    SignatureMatch MatchSignature(platform::ByteView sector) const;
    // Builds the table, scans, fills the tree and the found files, shows "done..". False when
    // the table or the chunk buffer cannot be had. The folder text is not used.
    bool CarveImage(const std::string& outputFolder);

    const std::vector<CarvedFile>& carvedFiles() const { return carved_; }
    // The item text of a found file: its start offset, " ." and its type's extension.
    static std::u16string itemText(std::uint64_t startOffset, std::u16string_view extension);

private:
    struct Hit;
    // How far the scan moves on after a found file without a size: the skip read as bytes,
    // rounded down to whole sectors, at least one sector.
    static std::uint64_t skipAdvance(std::int64_t skipSize);
    std::uint64_t actOn(const SignatureMatch& match, platform::ByteView sector, std::uint64_t position);
    std::optional<std::uint64_t> sizeFromField(const CarveFileType& type, platform::ByteView sector) const;
    void addFound(std::uint64_t volumeOffset, std::uint64_t size, std::uint32_t typeNumber);
    void flushPending();
    void setUpTree();
    void showMessage(std::string_view text);
    bool readChunk(std::uint64_t volumeOffset, std::span<std::byte> out, std::vector<bool>& sectorRead);

    std::vector<CarveFileType> types_;
    std::vector<CarveSignatureSource> sources_;
    std::vector<CarveSignature> matchTable_;
    std::vector<std::deque<PendingStart>> pending_;
    std::vector<CarvedFile> carved_;
    std::map<std::u16string, std::int64_t> countByName_;
    std::map<std::u16string, controls::TreeItem> nodeByName_;
    controls::TreeItem root_ = controls::kNoItem;
    std::uint64_t volumeStart_ = 0;
    std::uint64_t scanEnd_ = 0;
};

}  // namespace dh::carving
