#include "endpoint/channel_volume.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint32_t Loudest(std::span<const std::uint32_t> channels) {
    return channels.empty() ? 0 : *std::max_element(channels.begin(), channels.end());
}

}  // namespace

float LevelScalarFromChannels(std::span<const std::uint32_t> channels, std::uint32_t fullVolume) {
    const std::uint32_t loudest = std::min(Loudest(channels), fullVolume);
    return static_cast<float>(static_cast<double>(loudest) / fullVolume);
}

bool IsLevelScalarOnScale(float levelScalar) {
    return levelScalar >= 0.0f && levelScalar <= 1.0f;
}

std::uint32_t ChannelVolumeFromLevelScalar(float levelScalar, std::uint32_t fullVolume) {
    return static_cast<std::uint32_t>(std::lround(static_cast<double>(levelScalar) * fullVolume));
}

void ScaleChannels(std::span<std::uint32_t> channels, std::uint32_t loudest) {
    const std::uint64_t loudestBefore = Loudest(channels);
    for (std::uint32_t& channel : channels) {
        channel = loudestBefore == 0
                      ? loudest
                      : static_cast<std::uint32_t>((channel * std::uint64_t{loudest} + loudestBefore / 2) / loudestBefore);
    }
}
