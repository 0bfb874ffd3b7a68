#pragma once

#include <cstdint>

// What the command line asks for. levelPercent means something only when setLevel is true, mute only
// when setMute is true.
struct VolumeRequest {
    bool setLevel = false;
    std::int32_t levelPercent = 0;
    bool setMute = false;
    bool mute = false;
};

// The value of a decimal digit of any script that the Windows runtime's wide conversion accepts
// (ASCII and the other ten-character digit blocks), or -1 for any other code unit.
int DecimalDigitValue(std::uint32_t codeUnit);

// Only ASCII white space is skipped: the set that every host and locale agrees on.
bool IsLeadingBlank(std::uint32_t codeUnit);

// Converts as a base-10 wcstol for a 32-bit long: blanks, an optional sign, digits up to the first
// non-digit; no digits gives 0, and values past the 32-bit range saturate instead of wrapping. `text`
// points to null-terminated UTF-16 code units, or is anything that reads and steps as such a pointer.
template <typename CodeUnits>
std::int32_t ConvertLevelArgument(CodeUnits text) {
    static_assert(sizeof(*text) == 2, "arguments are UTF-16 code units");
    constexpr std::int64_t kMagnitudeCap = std::int64_t{1} << 31;
    while (IsLeadingBlank(static_cast<std::uint16_t>(*text))) {
        ++text;
    }
    const bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+') {
        ++text;
    }
    std::int64_t magnitude = 0;
    for (int digit = DecimalDigitValue(static_cast<std::uint16_t>(*text)); digit >= 0;
         digit = DecimalDigitValue(static_cast<std::uint16_t>(*++text))) {
        // Capped just past the limits, so long digit runs neither overflow nor lose the saturation.
        magnitude = magnitude * 10 + digit;
        if (magnitude > kMagnitudeCap) {
            magnitude = kMagnitudeCap + 1;
        }
    }
    if (negative) {
        return static_cast<std::int32_t>(-(magnitude < kMagnitudeCap ? magnitude : kMagnitudeCap));
    }
    return static_cast<std::int32_t>(magnitude < kMagnitudeCap ? magnitude : kMagnitudeCap - 1);
}

// Element 0 is the program's name; element 1 is the level, element 2 the mute directive. Every vector
// yields a request, and nothing past element 2 is read. An element is a pointer to UTF-16 code units,
// or anything that reads and steps as one.
template <typename Argument>
VolumeRequest ParseVolumeRequest(int argumentCount, const Argument* arguments) {
    VolumeRequest request;
    if (argumentCount >= 2) {
        request.setLevel = true;
        request.levelPercent = ConvertLevelArgument(arguments[1]);
    }
    if (argumentCount >= 3) {
        // Only the first code unit counts, and only lower case: "max" mutes, "Mute" changes nothing.
        const auto directive = *arguments[2];
        request.setMute = directive == u'm' || directive == u'u';
        request.mute = directive == u'm';
    }
    return request;
}
