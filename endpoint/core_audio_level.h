#pragma once

#include <cstdint>

#include "endpoint/endpoint_volume_control.h"

// Core Audio's level is a single-precision scalar, 0.0 to 1.0, and its mute a BOOL. The arithmetic between
// them and the tool's percentages must stay bit for bit that of every Windows release: callers decode the
// statuses that it gives, and set levels that read back by it. It is written portably, so that the host's
// tests pin what the shipped 32-bit program computes.

// The state that a reading stands for. The percentage is the scalar widened to double, times 100 and
// truncated toward zero: the product is exact, so only the truncation decides, and 0.57f (56.99999928474426
// percent) reads 56, where a single-precision product would give 57. Any nonzero BOOL is muted.
EndpointVolumeState StateFromCoreAudio(float levelScalar, std::int32_t muted);

// The scalar that a level in percent asks for: divided in double precision, then rounded to single.
// Not clamped: a level outside 0 to 100 is passed on for the platform to judge.
float LevelScalarFromPercent(std::int32_t levelPercent);

// double to int32 toward zero; NaN and values beyond the range give INT32_MIN, as the x86
// conversion instructions do, instead of undefined behaviour.
std::int32_t TruncateToInt32(double value);
