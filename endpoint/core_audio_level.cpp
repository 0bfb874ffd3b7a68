/*
 * Widens to double before scaling, in both directions between scalar and percent.
 */
#include "endpoint/core_audio_level.h"

EndpointVolumeState StateFromCoreAudio(float levelScalar, std::int32_t muted) {
    return {TruncateToInt32(static_cast<double>(levelScalar) * 100.0), muted != 0};
}

float LevelScalarFromPercent(std::int32_t levelPercent) {
    return static_cast<float>(static_cast<double>(levelPercent) / 100.0);
}

std::int32_t TruncateToInt32(double value) {
    // Negated so that NaN, which fails such comparisons, enters too; -2147483648.5 stays out and
    // truncates within range.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}
