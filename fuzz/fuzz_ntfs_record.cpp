// Fuzz target for one MFT record: the header, the fix-up, the attribute walk and every value
// decoder, then the parser's interpretation of the record as an entry among others.
#include <array>
#include <cstring>

#include "filesystems/ntfs/ntfs_layout.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "storage/shared_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh::filesystems::ntfs;
    const ByteView stored{reinterpret_cast<const std::byte*>(data), size};
    const RecordHeader header = decodeRecordHeader(stored);
    RecordBytes fixed{};
    ApplyFixup(fixed, stored, header);
    for (const ByteView record : {stored, ByteView{fixed}}) {
        const auto attributes = WalkAttributes(record, header.firstAttributeOffset);
        for (std::uint32_t type : {kStandardInformation, kAttributeList, kFileName, kData})
            (void)GetDataRuns(record, attributes, type);
        (void)DataClusterRuns(record, attributes);
        (void)ListDataClusters(record, attributes, 1 << 16);
        (void)decodeStandardInformation(record, attributes);
        (void)dataAttributeInfoOf(attributes);
        (void)dataIsInAttributeList(attributes);
        for (const AttributeHeader& a : attributes) {
            (void)decodeFileName(record, std::size_t{a.startOffset} + a.valueOffset);
            (void)attributeListEntries(residentValue(record, a));
        }
    }

    // The record as entry 3 of six, its parent anywhere among them.
    dh::storage::SharedState app;
    app.initialise();
    ntfs parser{app};
    parser.entries.resize(6);
    for (std::size_t i = 0; i < parser.entries.size(); ++i) {
        parser.entries[i].index = i;
        parser.entries[i].signature = kSignatureFile;
        parser.entries[i].kind = i % 2 ? kDirectoryKind : 0;
    }
    parser.InterpretAttributes(stored, header, WalkAttributes(stored, header.firstAttributeOffset), 3);
    parser.LinkOrphans();
    return 0;
}
