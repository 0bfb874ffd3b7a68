#pragma once

#include <cstdint>

#include "endpoint/endpoint_volume_control.h"

// E_FAIL, reported for a failure whose own code would read as a volume state.
inline constexpr std::int32_t kGenericFailureStatus = static_cast<std::int32_t>(0x80004005u);

// Not muted: 100 plus the level's percentage, 100 to 200. Muted: the percentage minus 100, -100 to 0.
std::int32_t EncodeExitStatus(const EndpointVolumeState& state);

// The status of a run whose control could not be opened or read: the failure code itself, unless it
// falls inside -100 to 200, where it would pass for a volume state.
std::int32_t FailureExitStatus(ControlStatus failure);

// Hosts whose exit status keeps only 8 bits: not muted stays 100 to 200; muted becomes the
// percentage for 0 to 99 and 201 at 100; anything else (a failure) is 255.
std::uint8_t EightBitExitStatus(std::int32_t status);

// The value nearest to an integer that a 32-bit float holds (ties to even), computed without
// floating point so that no host's excess precision can change it.
std::int64_t RoundToSinglePrecision(std::int64_t value);
