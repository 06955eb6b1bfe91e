// The signature list format: each field at its offset, and how many records a list gives.
#include <gtest/gtest.h>

#include <cstring>

#include "carving/signature_record.h"

namespace dh::carving {
namespace {

using platform::Bytes;

// Pins the byte layout of a 177-byte signature record, then checks how many records a list of them
// yields. One sample record is encoded and compared field by field at fixed offsets, and the same
// bytes are decoded back to an equal record. The list tests join encoded records and pass them to
// readSignatureList, which trusts the last record's index byte for the count but stays within the
// bytes it was given.
SignatureFileRecord sampleRecord() {
    SignatureFileRecord r;
    r.extension = {u'j', u'p', u'e', u'g'};
    r.startOffset = -2;
    // One more than the four letters above, so the length must be stored as given and not
    // recomputed from the text.
    r.extensionLength = 5;
    r.startBytes = {0xFF, 0xD8, 0xFF};
    r.endBytes = {0xFF, 0xD9};
    r.startLength = 3;
    r.endLength = 2;
    r.recordIndex = 7;
    // Four different bytes, so a wrong byte order shows: the record stores them lowest first, as
    // 04 03 02 01.
    r.sizeFieldOffset = 0x01020304;
    r.sizeFieldWidth = 4;
    r.headerSize = 0x11;
    r.sizeIncludesHeader = 1;
    r.maximumSize = 0x0102030405060708;
    r.skipSize = -1;
    r.typeName = {u'P', u'i', u'x'};
    return r;
}

struct FieldCase {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

class SignatureRecordFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SignatureRecordFieldTest, StandsAtItsOffset) {
    const auto bytes = encodeSignatureRecord(sampleRecord());
    const FieldCase& c = GetParam();
    // Only the listed bytes are compared, so a case can check the start of a long field such as
    // the type name.
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
        EXPECT_EQ(std::to_integer<int>(bytes[c.offset + i]), c.bytes[i]) << "byte " << c.offset + i;
}

// Fields follow each other without alignment padding: the 8-byte maximum size starts at 0x35 and
// the skip size at 0x3D. The type name takes 50 two-byte units from 0x45, ending at 0xA9, and the
// eight reserved bytes there bring the record to 177.
INSTANTIATE_TEST_SUITE_P(Fields, SignatureRecordFieldTest, ::testing::Values(
    FieldCase{"Extension", 0x00, {'j', 0, 'p', 0, 'e', 0, 'g', 0, 0, 0}},
    FieldCase{"StartOffset", 0x0A, {0xFE, 0xFF}},
    FieldCase{"ExtensionLength", 0x0C, {5}},
    FieldCase{"StartBytes", 0x0D, {0xFF, 0xD8, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
    FieldCase{"EndBytes", 0x17, {0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0}},
    FieldCase{"Lengths", 0x21, {3, 2, 7}},
    FieldCase{"SizeFieldOffset", 0x24, {0x04, 0x03, 0x02, 0x01}},
    FieldCase{"SizeFieldWidth", 0x28, {4, 0, 0, 0}},
    FieldCase{"HeaderSize", 0x2C, {0x11, 0, 0, 0}},
    FieldCase{"IncludesHeaderAndReserved", 0x30, {1, 0, 0, 0, 0}},
    FieldCase{"MaximumSize", 0x35, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
    FieldCase{"SkipSize", 0x3D, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    FieldCase{"TypeName", 0x45, {'P', 0, 'i', 0, 'x', 0, 0, 0}},
    FieldCase{"ReservedTail", 0xA9, {0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(SignatureRecord, DecodesWhatItEncodes) {
    const auto bytes = encodeSignatureRecord(sampleRecord());
    const auto decoded = decodeSignatureRecord(bytes);
    ASSERT_TRUE(decoded) << decoded.error().what;
    EXPECT_EQ(*decoded, sampleRecord());
    EXPECT_EQ(decoded->extensionText(), u"jpeg");
    EXPECT_EQ(decoded->typeNameText(), u"Pix");
    // One byte short of a whole record must be refused.
    EXPECT_FALSE(decodeSignatureRecord(std::span{bytes}.first(176)));
}

// A list of `count` records whose index bytes are written as the editor writes them.
Bytes listOf(std::size_t count, std::int32_t lastWidth = 0) {
    Bytes list;
    for (std::size_t i = 0; i < count; ++i) {
        SignatureFileRecord r;
        // The index wraps after 255, so the last of 300 records holds 299 - 256 = 43 and the
        // reader counts 44.
        r.recordIndex = static_cast<std::uint8_t>(i % 256);
        r.startLength = 2;
        r.sizeFieldWidth = i + 1 == count ? lastWidth : 0;
        // Holds the true position, which the wrapped index cannot, so the list test can tell that
        // records come from the front and in order.
        r.maximumSize = static_cast<std::int64_t>(i);
        const auto bytes = encodeSignatureRecord(r);
        list.insert(list.end(), bytes.begin(), bytes.end());
    }
    return list;
}

struct ListCase {
    const char* name;
    Bytes file;
    SignatureListKind kind;
    std::optional<std::size_t> records;  // nullopt: refused
};

class SignatureListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(SignatureListTest, ReadsOrRefuses) {
    const ListCase& c = GetParam();
    const auto list = readSignatureList(c.file, c.kind);
    if (!c.records) {
        EXPECT_FALSE(list);
        return;
    }
    ASSERT_TRUE(list) << list.error().what;
    ASSERT_EQ(list->size(), *c.records);
    for (std::size_t i = 0; i < list->size(); ++i) EXPECT_EQ((*list)[i].maximumSize, static_cast<std::int64_t>(i));
}

Bytes withTail(Bytes b, std::size_t extra) {
    b.resize(b.size() + extra, std::byte{0});
    return b;
}

// The zero tail of OverOneMiB would give index 0 and so one record; the refusal therefore has to
// come from the file size. A width of 9 in the last record is refused only for a User list, and 8
// is still accepted there.
INSTANTIATE_TEST_SUITE_P(Lists, SignatureListTest, ::testing::Values(
    ListCase{"OneRecord", listOf(1), SignatureListKind::User, 1},
    ListCase{"ThreeRecords", listOf(3), SignatureListKind::User, 3},
    ListCase{"ThreeHundredReadAsFortyFour", listOf(300), SignatureListKind::User, 44},
    ListCase{"HundredBytesUser", Bytes(100), SignatureListKind::User, std::nullopt},
    ListCase{"HundredBytesDefault", Bytes(100), SignatureListKind::Default, std::nullopt},
    ListCase{"EmptyFile", Bytes{}, SignatureListKind::Default, std::nullopt},
    ListCase{"OverOneMiB", withTail(listOf(5), 1'048'576), SignatureListKind::Default, std::nullopt},
    ListCase{"LastWidthNineUser", listOf(2, 9), SignatureListKind::User, std::nullopt},
    ListCase{"LastWidthEightUser", listOf(2, 8), SignatureListKind::User, 2},
    ListCase{"LastWidthNineDefault", listOf(2, 9), SignatureListKind::Default, 2},
    // 50 bytes after two records: the last 177 bytes start 50 bytes into record 1, so their
    // index byte is record 1's byte 85, inside its zero type name: one record.
    ListCase{"RaggedTail", withTail(listOf(2), 50), SignatureListKind::User, 1}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(SignatureList, NeverReadsMoreRecordsThanTheFileHolds) {
    Bytes list = listOf(2);
    // Byte 0x23 of a record is its index. The two records fill 354 bytes, so without a cap the
    // reader would run past the end of the list.
    list[177 + 0x23] = std::byte{200};  // the last record asks for 201 records
    const auto records = readSignatureList(list, SignatureListKind::User);
    ASSERT_TRUE(records) << records.error().what;
    EXPECT_EQ(records->size(), 2u);
}

}  // namespace
}  // namespace dh::carving
