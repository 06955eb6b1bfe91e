// Fuzz target for signature lists: arbitrary bytes read as a default and as a user's list,
// every record read back through its encoding unchanged; and the editor's text parsers on the
// bytes as text.
#include <string_view>

#include "carving/signature_fields.h"
#include "carving/signature_record.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dh::carving;
    const auto bytes = std::as_bytes(std::span{data, size});
    for (const auto kind : {SignatureListKind::Default, SignatureListKind::User}) {
        const auto records = readSignatureList(bytes, kind);
        if (!records) continue;
        dh::fuzz::check(size >= kSignatureRecordSize && size <= kMaxSignatureListBytes);
        dh::fuzz::check(records->size() * kSignatureRecordSize <= size && records->size() <= 256);
        for (std::size_t i = 0; i < records->size(); ++i) {
            const auto encoded = encodeSignatureRecord((*records)[i]);
            const auto again = decodeSignatureRecord(encoded);
            dh::fuzz::check(again && *again == (*records)[i]);
        }
    }
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    dh::fuzz::check(parseSignatureBytes(text).size() <= kSignatureBytes);
    (void)parseEditorNumber(text);
    SignatureFields fields;
    fields.extension = std::string{text.substr(0, size / 2)};
    fields.startSignature = std::string{text.substr(size / 2)};
    fields.typeName = fields.extension;
    dh::platform::Bytes list;
    if (appendSignatureRecord(list, fields)) dh::fuzz::check(list.size() == kSignatureRecordSize);
    return 0;
}
