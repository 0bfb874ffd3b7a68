/*
 * Scales in 64-bit integers, both ways, adding half the divisor before dividing.
 */
#include "endpoint/channel_volume.h"

#include <algorithm>

std::int32_t PercentFromChannelVolume(std::uint32_t volume, std::uint32_t fullVolume) {
    const std::uint64_t loudest = std::min(volume, fullVolume);
    // 2 of 3 gives (200 + 1) / 3 = 67; `fullVolume` must not be zero.
    return static_cast<std::int32_t>((loudest * 100 + fullVolume / 2) / fullVolume);
}

std::uint32_t ChannelVolumeFromPercent(std::int32_t percent, std::uint32_t fullVolume) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(percent) * fullVolume + 50) / 100);
}
