#include "cli/exit_status.h"

#include <bit>

#include "endpoint/core_audio_level.h"

namespace {

constexpr int kSinglePrecisionBits = 24;
constexpr std::int32_t kStatusOffset = 100;

bool IsStateStatus(std::int32_t status) {
    return status >= -kStatusOffset && status <= 2 * kStatusOffset;
}

}  // namespace

std::int64_t RoundToSinglePrecision(std::int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const int excessBits = std::bit_width(magnitude) - kSinglePrecisionBits;
    if (excessBits <= 0) {
        return value;
    }
    const std::uint64_t unit = std::uint64_t{1} << excessBits;
    const std::uint64_t kept = magnitude & ~(unit - 1);
    const std::uint64_t dropped = magnitude - kept;
    const bool roundUp = dropped > unit / 2 || (dropped == unit / 2 && (kept & unit) != 0);
    const auto rounded = static_cast<std::int64_t>(roundUp ? kept + unit : kept);
    return value < 0 ? -rounded : rounded;
}

std::int32_t EncodeExitStatus(const EndpointVolumeState& state) {
    const std::int64_t shifted = std::int64_t{state.levelPercent} + (state.muted ? -kStatusOffset : kStatusOffset);
    // The Windows program has always added the offset in single precision, and its statuses must not change
    // for a level that an endpoint reports far beyond its range. From 0 to 100 percent it is the integer sum.
    return TruncateToInt32(static_cast<double>(RoundToSinglePrecision(shifted)));
}

std::int32_t FailureExitStatus(ControlStatus failure) {
    return IsStateStatus(failure) ? kGenericFailureStatus : failure;
}

std::uint8_t EightBitExitStatus(std::int32_t status) {
    if (status >= kStatusOffset && status <= 2 * kStatusOffset) {
        return static_cast<std::uint8_t>(status);
    }
    if (status >= -kStatusOffset && status < 0) {
        return static_cast<std::uint8_t>(status + kStatusOffset);
    }
    // Muted at 100 % would be 100 as well, which already means not muted at 0 %.
    if (status == 0) {
        return 201;
    }
    return 255;
}
