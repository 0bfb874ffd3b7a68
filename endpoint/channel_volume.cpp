#include "endpoint/channel_volume.h"

#include <algorithm>
#include <cmath>

#include "endpoint/endpoint_volume_control.h"

std::int32_t PercentFromChannelVolume(std::uint32_t volume, std::uint32_t fullVolume) {
    const std::uint64_t loudest = std::min(volume, fullVolume);
    return static_cast<std::int32_t>((loudest * 100 + fullVolume / 2) / fullVolume);
}

std::uint32_t ChannelVolumeFromPercent(std::int32_t percent, std::uint32_t fullVolume) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(percent) * fullVolume + 50) / 100);
}

float LevelScalarReportingPercent(std::int32_t percent) {
    const float nearest = LevelScalarFromPercent(percent);
    // A float times 100 is exact in double precision, so this compares what the status will truncate.
    return static_cast<double>(nearest) * 100.0 < percent ? std::nextafter(nearest, 2.0f) : nearest;
}
