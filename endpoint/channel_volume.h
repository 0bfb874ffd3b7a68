#pragma once

#include <cstdint>
#include <span>

// The arithmetic between the tool's level scalar and a sound server's per-channel volumes, where
// `fullVolume` (the server's nominal 100 %) stands for the scalar 1.0.

// The loudest channel over the full volume; a boosted sink reports 1.0.
float LevelScalarFromChannels(std::span<const std::uint32_t> channels, std::uint32_t fullVolume);

// Whether a scalar lies on the scale that a Windows endpoint accepts, 0.0 to 1.0.
bool IsLevelScalarOnScale(float levelScalar);

// The channel volume that a scalar on the scale asks for, rounded to nearest.
std::uint32_t ChannelVolumeFromLevelScalar(float levelScalar, std::uint32_t fullVolume);

// Scales every channel so that the loudest lands on `loudest`, keeping the balance (each channel
// rounded to nearest). Channels that are all silent have no balance to keep: each gets `loudest`.
void ScaleChannels(std::span<std::uint32_t> channels, std::uint32_t loudest);
