/*
 * Checks that PulseAudio channel volumes and whole percentages convert both ways: reading rounds
 * to the nearest percent and stops at 100, and setting picks a volume that reads back as the same
 * percent.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "endpoint/channel_volume.h"

namespace {

constexpr std::uint32_t kFull = 0x10000;  // PulseAudio's PA_VOLUME_NORM

TEST(PercentFromChannelVolume, RoundsToNearestAsMixersShowIt) {
    struct ReadCase {
        std::uint32_t volume;
        std::int32_t percent;
    };
    const ReadCase cases[] = {
        {0, 0},      {327, 0},     {328, 1},          // 0.4990 % and 0.5005 %
        {26214, 40},                                  // pactl's 40 %, 39.9993 %
        {32767, 50}, {kFull, 100}, {kFull * 3 / 2, 100},  // boosted past full
        {0xFFFFFFFF, 100},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(PercentFromChannelVolume(c.volume, kFull), c.percent) << c.volume;
    }
}

TEST(ChannelVolumeFromPercent, EveryPercentageReadsBackAsSet) {
    EXPECT_EQ(ChannelVolumeFromPercent(30, kFull), 19661u);  // 19660.8
    EXPECT_EQ(ChannelVolumeFromPercent(100, kFull), kFull);
    // One percent spans 655.36 volume steps, so rounding to a whole step, at most half a step off,
    // cannot shift the value to a neighbouring percent.
    for (std::int32_t percent = 0; percent <= 100; ++percent) {
        EXPECT_EQ(PercentFromChannelVolume(ChannelVolumeFromPercent(percent, kFull), kFull), percent);
    }
}

}  // namespace
