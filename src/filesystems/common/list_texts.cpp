// Size text, list date texts, the volume size from its size text, printf-exact texts.
#include "filesystems/common/list_texts.h"

#include <climits>
#include <cstdarg>
#include <cstdio>

namespace dh::filesystems::common {

std::string formatSizeText(std::int64_t byteCount) {
    const auto x = static_cast<double>(byteCount);
    if (x >= 1073741824.0) return printfText("%.2f GB", x / 1073741824.0);
    if (x >= 1048576.0) return printfText("%.2f MB", x / 1048576.0);
    if (x >= 1024.0) return printfText("%.2f KB", x / 1024.0);
    return printfText("%lld Bytes", static_cast<long long>(byteCount));
}

std::string formatListTime(int month, int day, int year, int hour, int minute) {
    // Hours 0 to 12 keep their number with "AM" (so noon reads 12 AM); later ones lose 12.
    if (hour <= 12) return printfText("%02d/%02d/%d  %02d:%02d AM", month, day, year, hour, minute);
    return printfText("%02d/%02d/%d  %02d:%02d PM", month, day, year, hour - 12, minute);
}

std::string formatListTime(const platform::CalendarTime& time) {
    return formatListTime(time.month, time.day, time.year, time.hour, time.minute);
}

std::string formatListDate(int month, int day, int year) {
    return printfText("%02d/%02d/%d ", month, day, year);
}

std::uint64_t volumeBytesFromSizeText(std::string_view sizeText) {
    std::size_t i = 0;
    while (i < sizeText.size() && (sizeText[i] == ' ' || (sizeText[i] >= '\t' && sizeText[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < sizeText.size() && (sizeText[i] == '+' || sizeText[i] == '-')) {
        negative = sizeText[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < sizeText.size() && sizeText[i] >= '0' && sizeText[i] <= '9'; ++i) {
        value = value * 10 + (sizeText[i] - '0');
        if (value > INT32_MAX) {
            value = INT32_MAX;  // saturates, as the C library's conversion does
            break;
        }
    }
    // A negative size names no volume; it is taken as empty rather than as a huge unsigned.
    if (negative) return 0;
    return static_cast<std::uint64_t>(value) << 20;
}

std::string printfText(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) return {};
    if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
    std::string out(static_cast<std::size_t>(needed) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(static_cast<std::size_t>(needed));
    return out;
}

}  // namespace dh::filesystems::common
