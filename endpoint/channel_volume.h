#pragma once

#include <cstdint>

// The arithmetic between the tool's percentages and a sound server's channel volumes, where
// `fullVolume` (the server's nominal 100 %) stands for 100. Percentages are rounded to nearest, as
// pactl and desktop mixers show them, so that a level set reads back as set.

// The percentage that mixers show for a channel volume; a channel boosted past full reads 100.
std::int32_t PercentFromChannelVolume(std::uint32_t volume, std::uint32_t fullVolume);

// The channel volume for a percentage from 0 to 100; it reads back as that percentage.
std::uint32_t ChannelVolumeFromPercent(std::int32_t percent, std::uint32_t fullVolume);
