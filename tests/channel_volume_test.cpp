/*
 * Checks the conversions between channel volumes and level scalars, the scale's limits, and the
 * scaling of several channels at once. Most expectations are fixed numbers; one test sends each
 * whole percentage through setting, reading and the exit status, so it also depends on the
 * encoding of that status.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cli/exit_status.h"
#include "endpoint/channel_volume.h"

namespace {

constexpr std::uint32_t kFull = 0x10000;  // PulseAudio's PA_VOLUME_NORM

TEST(LevelScalarFromChannels, LoudestChannelOverFullVolumeCappedAtOne) {
    struct ReadCase {
        std::vector<std::uint32_t> channels;
        float expected;
    };
    const ReadCase cases[] = {
        {{kFull, kFull}, 1.0f},
        {{kFull / 2, kFull / 4}, 0.5f},
        {{kFull / 4, kFull / 2}, 0.5f},
        {{0, 0}, 0.0f},
        {{kFull * 3 / 2, kFull}, 1.0f},  // boosted above 100 %
        {{}, 0.0f},
    };
    for (const ReadCase& c : cases) {
        // Exact comparison of floats works here because the expected 0, 0.5 and 1 have exact
        // binary forms.
        EXPECT_EQ(LevelScalarFromChannels(c.channels, kFull), c.expected);
    }
}

TEST(ChannelVolumeFromLevelScalar, RoundsToNearestAndReadsBackAsTheTool) {
    EXPECT_EQ(ChannelVolumeFromLevelScalar(0.3f, kFull), 19661u);  // 19660.8008
    EXPECT_EQ(ChannelVolumeFromLevelScalar(1.0f, kFull), kFull);
    EXPECT_EQ(ChannelVolumeFromLevelScalar(0.0f, kFull), 0u);
    // Set then read back: the state reported never differs from the percentage set by more than one.
    for (int percent = 0; percent <= 100; ++percent) {
        const std::vector<std::uint32_t> channels(2, ChannelVolumeFromLevelScalar(LevelScalarFromPercent(percent), kFull));
        const std::int32_t status = EncodeExitStatus({LevelScalarFromChannels(channels, kFull), 0});
        // An unmuted 30 % must come back as 130 or 129: rounding may lose one percent on the way
        // but must not add one.
        EXPECT_TRUE(status == 100 + percent || status == 99 + percent) << percent;
    }
}

TEST(IsLevelScalarOnScale, AcceptsZeroToOneOnly) {
    EXPECT_TRUE(IsLevelScalarOnScale(0.0f));
    EXPECT_TRUE(IsLevelScalarOnScale(1.0f));
    EXPECT_FALSE(IsLevelScalarOnScale(1.5f));
    EXPECT_FALSE(IsLevelScalarOnScale(-0.05f));
    // The percentage conversion does not clamp, so 101 stays recognisable as off the scale.
    EXPECT_FALSE(IsLevelScalarOnScale(LevelScalarFromPercent(101)));
}

TEST(ScaleChannels, MovesTheLoudestAndKeepsTheBalance) {
    struct ScaleCase {
        std::vector<std::uint32_t> before;
        std::uint32_t loudest;
        std::vector<std::uint32_t> expected;
    };
    // Each channel is expected at its old value times the new loudest over the old loudest.
    // All-zero channels have no such ratio and take the new value, while a loudest of 0 silences
    // every channel.
    const ScaleCase cases[] = {
        {{kFull, kFull / 2}, kFull / 4, {kFull / 4, kFull / 8}},
        {{1000, 333}, 19661, {19661, 6547}},  // 6547.113 rounds down
        {{3, 2}, 4, {4, 3}},                  // 2.667 rounds up
        {{0, 0, 0}, 19661, {19661, 19661, 19661}},
        {{kFull, 0}, 0, {0, 0}},
        {{kFull * 2, kFull}, kFull, {kFull, kFull / 2}},
    };
    for (const ScaleCase& c : cases) {
        // Scaling works in place, and the table is const.
        std::vector<std::uint32_t> channels = c.before;
        ScaleChannels(channels, c.loudest);
        EXPECT_EQ(channels, c.expected);
    }
}

}  // namespace
