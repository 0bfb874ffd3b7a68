#include "cli/volume_request.h"

#include <array>

namespace {

// First code unit of each block of ten decimal digits that the Windows runtime's wcstol takes.
constexpr std::array<std::uint32_t, 18> kDigitZeros = {
    0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66,
    0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10,
};

}  // namespace

int DecimalDigitValue(std::uint32_t codeUnit) {
    for (const std::uint32_t zero : kDigitZeros) {
        if (codeUnit >= zero && codeUnit < zero + 10) {
            return static_cast<int>(codeUnit - zero);
        }
    }
    return -1;
}

bool IsLeadingBlank(std::uint32_t codeUnit) {
    return codeUnit == u' ' || (codeUnit >= u'\t' && codeUnit <= u'\r');
}
