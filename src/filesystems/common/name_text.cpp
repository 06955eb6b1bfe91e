// UTF-16 / UTF-8 conversions with replacement, and white-space trimming.
#include "filesystems/common/name_text.h"

namespace dh::filesystems::common {
namespace {

// Converts text between UTF-16, UTF-8 and plain bytes, and narrows views to drop white space or
// stop at a NUL. Both UTF conversions decode one code point at a time, hand it to an append helper
// for the other encoding and put U+FFFD where the input is malformed. The trimming functions and
// upToFirstNul return views into the caller's text, which must outlive them.
constexpr char32_t kReplacement = 0xFFFD;

// The range picks the shortest form, and each byte after the first carries six bits: U+20AC gives
// E2 82 AC. Surrogates are not tested here, so callers must have replaced them.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Taking off 0x10000 leaves 20 bits, ten for each unit: U+1F600 leaves 0xF600, which gives
        // D83D and DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The bounds test stands before text[i + 1] is read, so a high surrogate at the very end
        // falls through to the replacement.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            // The low half is used up; left in place it would be met again as unpaired.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // Stays 0 for bytes that cannot start a sequence: 80 to C1 and F5 to FF.
        std::size_t length = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (b0 < 0x80) {
            length = 1;
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            cp = b0 & 0x1F;
            minimum = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            cp = b0 & 0x0F;
            minimum = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            cp = b0 & 0x07;
            minimum = 0x10000;
        }
        bool valid = length > 0 && text.size() - i >= length;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(b)) valid = false;
            else cp = (cp << 6) | (b & 0x3F);
        }
        // These can only be judged once decoded: E0 80 80 gives 0, below its minimum of 0x800, ED
        // A0 80 gives the surrogate D800, and F4 90 80 80 gives 0x110000.
        if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        if (!valid) {
            out.push_back(static_cast<char16_t>(kReplacement));
            // Only one byte is skipped, so a good character after a broken sequence survives: E2
            // 82 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        appendUtf16(out, cp);
        i += length;
    }
    return out;
}

std::u16string widenAscii(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // Without the step through unsigned char, a signed char holding E9 would widen to FFE9.
    for (const char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

bool isWhiteSpace(char16_t ch) { return ch == u' ' || (ch >= 0x09 && ch <= 0x0D); }

std::u16string_view trimWhiteSpace(std::u16string_view text) {
    std::size_t first = 0;
    while (first < text.size() && isWhiteSpace(text[first])) ++first;
    // For all-blank text first equals the size, where substr gives an empty view and does not
    // throw.
    return trimTrailingWhiteSpace(text.substr(first));
}

std::u16string_view trimTrailingWhiteSpace(std::u16string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isWhiteSpace(text[end - 1])) --end;
    return text.substr(0, end);
}

// Works on UTF-8 too: the bytes of a multi-byte character are all 0x80 or above and never match.
std::string_view trimTrailingWhiteSpace(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isWhiteSpace(static_cast<char16_t>(static_cast<unsigned char>(text[end - 1])))) --end;
    return text.substr(0, end);
}

std::u16string_view upToFirstNul(std::u16string_view text) {
    const std::size_t nul = text.find(u'\0');
    return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

}  // namespace dh::filesystems::common
