// The signature editor's record code: signature and number texts, and the records it appends.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "carving/default_signatures.h"
#include "carving/signature_fields.h"

namespace dh::carving {
namespace {

// Feeds editor texts to the signature parser, the number parser and the record builder, and
// compares what comes out with fixed values. The two parsers are tested alone with tables of
// texts; the record tests start from one valid set of fields, build or append records and check
// what was stored. Appended records and the built-in list go back through readSignatureList, so
// writer and reader must agree on record size and index.
struct HexCase {
    const char* name;
    const char* text;
    std::vector<std::uint8_t> bytes;
};

class SignatureTextTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(SignatureTextTest, GivesBytes) {
    EXPECT_EQ(parseSignatureBytes(GetParam().text), GetParam().bytes);
}

// Empty items between commas give no byte, but an item without a hex digit does: zz becomes 0x00.
// An item keeps its low eight bits, so 1FF gives 0xFF and abc gives 0xBC. Twelve items are cut to
// ten, the room a record has for one signature.
INSTANTIATE_TEST_SUITE_P(Texts, SignatureTextTest, ::testing::Values(
    HexCase{"WithPrefix", "0x89,0x50,0x4E,0x47", {0x89, 0x50, 0x4E, 0x47}},
    HexCase{"WithoutPrefix", "89,50,4e,47", {0x89, 0x50, 0x4E, 0x47}},
    HexCase{"BlankAfterComma", "0x89, 0x50, 0x4E, 0x47", {0x89, 0x50, 0x4E, 0x47}},
    HexCase{"TwoCommas", "0x89,,0x50,0x4E,,0x47,", {0x89, 0x50, 0x4E, 0x47}},
    HexCase{"LowEightBits", "0x1FF,abc", {0xFF, 0xBC}},
    HexCase{"StopsAtOtherCharacter", "4Ag,zz", {0x4A, 0x00}},
    HexCase{"Empty", "", {}},
    HexCase{"OnlyCommas", ",,,", {}},
    HexCase{"KeepsTenBytes", "1,2,3,4,5,6,7,8,9,a,b,c", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}),
    [](const auto& info) { return std::string{info.param.name}; });

struct NumberCase {
    const char* name;
    const char* text;
    std::int32_t value;
};

class EditorNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(EditorNumberTest, Reads) { EXPECT_EQ(parseEditorNumber(GetParam().text), GetParam().value); }

// Text without digits gives 0 instead of an error, and values beyond 32 bits are held at the
// nearest limit instead of wrapping. The lowest limit is written as a subtraction because
// 2147483648 alone does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Numbers, EditorNumberTest, ::testing::Values(
    NumberCase{"Plain", "2097152", 2097152},
    NumberCase{"LeadingBlanks", "  42", 42},
    NumberCase{"Signed", "-7", -7},
    NumberCase{"StopsAtLetter", "12ab", 12},
    NumberCase{"NoDigits", "abc", 0},
    NumberCase{"Blank", "", 0},
    NumberCase{"HeldToInt32", "99999999999", 2147483647},
    NumberCase{"HeldToInt32Negative", "-99999999999", -2147483647 - 1}),
    [](const auto& info) { return std::string{info.param.name}; });

// A valid baseline that the edit and refusal tests change in one or two places. The offsets,
// header size and header flag keep their defaults.
SignatureFields pngFields() {
    SignatureFields f;
    f.extension = "png";
    f.startSignature = "0x89,0x50,0x4E,0x47";
    f.endSignature = "0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82";
    f.approximateSize = "10485760";
    f.skipSize = "2097152";
    f.typeName = "Pictures";
    return f;
}

TEST(SignatureEditorRecord, ThreeSavesWriteThreeIndexedRecords) {
    platform::Bytes list;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(appendSignatureRecord(list, pngFields()));
    ASSERT_EQ(list.size(), 531u);
    // The reader takes the record count from the last record's index byte plus one, here 2 + 1 =
    // 3. If each append wrote index 0, only one record would come back.
    const auto records = readSignatureList(list, SignatureListKind::User);
    ASSERT_TRUE(records) << records.error().what;
    ASSERT_EQ(records->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const SignatureFileRecord& r = (*records)[i];
        EXPECT_EQ(r.recordIndex, i);
        EXPECT_EQ(r.extensionText(), u"png");
        EXPECT_EQ(r.extensionLength, 3);
        EXPECT_EQ(r.startLength, 4);
        EXPECT_EQ(r.endLength, 8);
        EXPECT_EQ(r.startBytes[3], 0x47);
        EXPECT_EQ(r.endBytes[7], 0x82);
        EXPECT_EQ(r.sizeFieldOffset, -1);
        EXPECT_EQ(r.maximumSize, 10485760);
        EXPECT_EQ(r.skipSize, 2097152);
        EXPECT_EQ(r.typeNameText(), u"Pictures");
    }
}

struct FieldEditCase {
    const char* name;
    std::function<void(SignatureFields&)> edit;
    std::function<void(const SignatureFileRecord&)> check;
};

class SignatureFieldEditTest : public ::testing::TestWithParam<FieldEditCase> {};

TEST_P(SignatureFieldEditTest, Record) {
    SignatureFields f = pngFields();
    GetParam().edit(f);
    const auto r = makeSignatureRecord(f, 0);
    ASSERT_TRUE(r) << r.error().what;
    GetParam().check(*r);
}

// The extension text is cut to four letters while its length byte still counts all five. A start
// offset keeps 16 bits: 65539 - 65536 = 3. A size of -1 stays -1 in the 64-bit field and does not
// become 4294967295. The type name holds 50 UTF-16 units, so 60 letters lose their last ten.
INSTANTIATE_TEST_SUITE_P(Fields, SignatureFieldEditTest, ::testing::Values(
    FieldEditCase{"SizeOffsetZeroIsNone", [](auto& f) { f.sizeFieldOffset = "0"; },
                  [](const auto& r) { EXPECT_EQ(r.sizeFieldOffset, -1); }},
    FieldEditCase{"SizeOffsetKept", [](auto& f) { f.sizeFieldOffset = "2"; },
                  [](const auto& r) { EXPECT_EQ(r.sizeFieldOffset, 2); }},
    FieldEditCase{"FourLetterExtensionWhole", [](auto& f) { f.extension = "jpeg"; },
                  [](const auto& r) { EXPECT_EQ(r.extensionText(), u"jpeg"); EXPECT_EQ(r.extensionLength, 4); }},
    FieldEditCase{"FiveLetterExtensionCut", [](auto& f) { f.extension = "abcde"; },
                  [](const auto& r) { EXPECT_EQ(r.extensionText(), u"abcd"); EXPECT_EQ(r.extensionLength, 5); }},
    FieldEditCase{"NoEndSignature", [](auto& f) { f.endSignature = ""; },
                  [](const auto& r) { EXPECT_EQ(r.endLength, 0); }},
    FieldEditCase{"StartOffsetSixteenBits", [](auto& f) { f.startOffset = "65539"; },
                  [](const auto& r) { EXPECT_EQ(r.startOffset, 3); }},
    FieldEditCase{"IncludesHeader", [](auto& f) { f.sizeIncludesHeader = true; f.headerSize = "14"; },
                  [](const auto& r) { EXPECT_EQ(r.sizeIncludesHeader, 1); EXPECT_EQ(r.headerSize, 14); }},
    FieldEditCase{"NegativeSizeSignExtended", [](auto& f) { f.approximateSize = "-1"; },
                  [](const auto& r) { EXPECT_EQ(r.maximumSize, -1); }},
    FieldEditCase{"TypeNameFiftyUnits", [](auto& f) { f.typeName = std::string(60, 'n'); },
                  [](const auto& r) { EXPECT_EQ(r.typeNameText(), std::u16string(50, u'n')); }},
    FieldEditCase{"BlankTypeName", [](auto& f) { f.typeName.clear(); },
                  [](const auto& r) { EXPECT_EQ(r.typeNameText(), u""); }}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(SignatureEditorRecord, RefusesEmptyExtensionAndSignature) {
    platform::Bytes list;
    SignatureFields noExtension = pngFields();
    noExtension.extension.clear();
    const auto a = appendSignatureRecord(list, noExtension);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().what, kEmptyExtensionMessage);
    SignatureFields noSignature = pngFields();
    // Commas alone parse to no bytes, so the check has to look at the parsed signature, not at
    // whether the text is blank.
    noSignature.startSignature = ",,";
    const auto b = appendSignatureRecord(list, noSignature);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().what, kEmptySignatureMessage);
    // Both refused calls were given this list, so a refusal must leave it without a partial
    // record.
    EXPECT_TRUE(list.empty());
}

TEST(DefaultSignatureList, EveryRowBecomesARecord) {
    const auto bytes = defaultSignatureList();
    const auto rows = defaultSignatureRows();
    ASSERT_EQ(bytes.size(), rows.size() * kSignatureRecordSize);
    // Read as a User list because that kind is the stricter one: it refuses a last record whose
    // size field is wider than 8, which a Default list lets through.
    const auto records = readSignatureList(bytes, SignatureListKind::User);
    ASSERT_TRUE(records) << records.error().what;
    // The index is one byte, so this also limits the table to 256 rows: with 300 rows the reader
    // would return only 44.
    ASSERT_EQ(records->size(), rows.size());
    std::set<std::u16string> extensions;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SignatureFileRecord& r = (*records)[i];
        EXPECT_EQ(r.recordIndex, i);
        EXPECT_GE(r.startLength, 2) << rows[i].extension;  // a shorter one never matches
        EXPECT_GT(r.maximumSize, 0) << rows[i].extension;
        // The set compares the stored text, which is cut to four letters, so two longer extensions
        // with the same first four letters also count as a duplicate.
        EXPECT_TRUE(extensions.insert(r.extensionText()).second) << "extension twice: " << rows[i].extension;
        EXPECT_FALSE(r.typeNameText().empty()) << rows[i].extension;
    }
}

}  // namespace
}  // namespace dh::carving
