/*
 * Checks the arithmetic between a mixer control's raw values or decibels and its level from 0 to
 * 100. Ties go two ways: a level's half rounds up when read, while the search for a raw value
 * takes the lower of two equally near. Ranges may start below zero or hold a single value, so
 * positions count from the minimum, not from zero.
 */
#include <gtest/gtest.h>

#include "endpoint/mixer_level.h"

namespace {

constexpr long kMutedDecibels = -9999999;  // ALSA's dB of a minimum that mutes

TEST(MixerLevelTest, DecibelsOnTheCubeRootScaleSpreadOverTheControl) {
    struct Case {
        const char* name;
        // In hundredths of a dB, so -2025 is -20.25 dB.
        long decibels, minimum, maximum;
        bool minimumMutes;
        double level;
    };
    // The laptop row: 10^(-2025/6000) is 0.4597 and the bottom, 10^(-6450/6000), is 0.0841;
    // (0.4597 - 0.0841) / (1 - 0.0841) gives 41.01 %. A muting minimum has no height to subtract,
    // so 60 dB below the top is plainly 10^-1, and one step above silence already reads 1.6866.
    const Case cases[] = {
        {"bottom of the range", -6450, -6450, 0, false, 0.0},
        {"top of the range", 0, -6450, 0, false, 100.0},
        {"a laptop's Master at -20.25 dB", -2025, -6450, 0, false, 41.0092},
        {"the top above 0 dB", 75, -6525, 75, false, 100.0},
        {"a muting minimum reads silence", kMutedDecibels, kMutedDecibels, 400, true, 0.0},
        {"just above a muting minimum", -10238, -10239, 400, true, 1.6866},
        {"-60 dB below the top of a muting control", -5600, -10239, 400, true, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected levels are given to four decimals, hence a tolerance of half the last one.
        EXPECT_NEAR(LevelFromDecibels(c.decibels, c.minimum, c.maximum, c.minimumMutes), c.level, 5e-5);
    }
}

TEST(MixerLevelTest, RawLevelsRoundInIntegersWithHalvesUp) {
    struct Case {
        long raw, minimum, maximum;
        std::int32_t percent;
    };
    // 3 of 200 is 1.5 % and gives 2. A range of one value has no span to divide by and reads 100.
    const Case cases[] = {
        {0, 0, 37, 0}, {37, 0, 37, 100}, {20, 0, 37, 54}, {1, 0, 200, 1}, {3, 0, 200, 2},
        {-10239, -10239, 400, 0}, {400, -10239, 400, 100}, {5, 5, 5, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentFromRaw(c.raw, c.minimum, c.maximum), c.percent) << c.raw << " in " << c.minimum << ".." << c.maximum;
    }
    EXPECT_EQ(RoundLevel(0.5), 1);
    EXPECT_EQ(RoundLevel(40.49999), 40);
    EXPECT_EQ(RoundLevel(41.01), 41);
}

TEST(MixerLevelTest, TheNearestRawValueAndOfTwoAsNearTheQuieter) {
    // 0..6: the levels 0, 16.7, 33.3, ...; 25 lies halfway between raw 1 and 2.
    EXPECT_EQ(RawNearestPercent(25, 0, 6), 1);
    EXPECT_EQ(RawNearestPercent(26, 0, 6), 2);
    // An odd span: 50 % of 0..37 lies halfway between raw 18 and 19, and 99 % of it (36.63) nearer 37.
    EXPECT_EQ(RawNearestPercent(50, 0, 37), 18);
    EXPECT_EQ(RawNearestPercent(99, 0, 37), 37);
    EXPECT_EQ(RawNearestPercent(1, 0, 200), 2);
    EXPECT_EQ(RawNearestPercent(100, -10239, 400), 400);
    EXPECT_EQ(RawNearestPercent(0, -10239, 400), -10239);

    const auto tenfold = [](long raw) { return 10.0 * static_cast<double>(raw); };
    // 25 lies midway between the levels 20 and 30, so raw 2 wins; targets beyond either end stop
    // at that end.
    EXPECT_EQ(NearestRaw(0, 10, 25.0, tenfold), 2);
    EXPECT_EQ(NearestRaw(0, 10, 26.0, tenfold), 3);
    EXPECT_EQ(NearestRaw(0, 10, -50.0, tenfold), 0);
    EXPECT_EQ(NearestRaw(0, 10, 500.0, tenfold), 10);
    EXPECT_EQ(NearestRaw(-5, -5, 1.0, tenfold), -5);
}

TEST(MixerLevelTest, AnElementsValuesInEachControlsOwnRange) {
    struct Case {
        long value;
        RawRange element, control;
        long raw;
    };
    // Scaling is direct: by way of a whole percent, 27 of 37 would become 73 % and then 64, not
    // 63.
    const Case cases[] = {
        {255, {0, 255}, {0, 87}, 87},
        {76, {0, 255}, {0, 87}, 26},    // 25.9
        {128, {0, 255}, {0, 87}, 44},   // 43.67
        {0, {-10, 27}, {0, 37}, 10},
        // From an odd span: 27 of 0..37 is 63.486 of 0..87, just below the half, and 10 of -10..27 is
        // 20 of 0..37, exactly.
        {27, {0, 37}, {0, 87}, 63},
        {10, {-10, 27}, {0, 37}, 20},
        {5, {5, 5}, {0, 37}, 0},        // an element of one value stands at the control's bottom
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlRawFromElement(c.value, c.element, c.control), c.raw) << c.value;
    }
}

TEST(MixerLevelTest, ALinearControlKeepsTheChannelsProportions) {
    struct Case {
        const char* name;
        // The result is minimum + (raw - minimum) * (target - minimum) / (loudest - minimum).
        // 13107 * 1311 / 65536 is 262.2, so 262; on the way back 262 * 65536 / 1311 gives 13097,
        // ten steps short from rounding. With loudest at the minimum there is no proportion to
        // keep, and target is the answer.
        long raw, loudest, target, minimum;
        long after;
    };
    // PipeWire's control without dB: 0 to 65536, as its pulse server counts too.
    const Case cases[] = {
        {"20 % beside 100 %, down to 2 %", 13107, 65536, 1311, 0, 262},
        {"and back up to 100 %: 20 % again", 262, 1311, 65536, 0, 13097},
        {"a half, halves up", 1, 2, 1, 0, 1},
        {"a minimum below zero", -5, 5, 15, -5, -5},
        {"the loudest itself", 37, 37, 10, 0, 10},
        {"silence on every channel gives the level", 0, 0, 20, 0, 20},
        {"the widest 32-bit range", 0x7fffffffL, 0x7fffffffL, -0x80000000L, -0x80000000L, -0x80000000L},
        {"a quarter of the widest", 0x3fffffffL - 0x40000000L, 0x7fffffffL, 0x7fffffffL, -0x80000000L,
         0x3fffffffL - 0x40000000L},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RawKeepingProportion(c.raw, c.loudest, c.target, c.minimum), c.after) << c.name;
    }
    // Six channels at 80/40/20/10/60/5 % of 0..100, the loudest set to 40: each at half its height.
    const long channels[] = {80, 40, 20, 10, 60, 5};
    // The last channel is 5 * 40 / 80 = 2.5, which goes up to 3.
    const long halved[] = {40, 20, 10, 5, 30, 3};
    for (std::size_t channel = 0; channel < std::size(channels); ++channel) {
        EXPECT_EQ(RawKeepingProportion(channels[channel], 80, 40, 0), halved[channel]) << channel;
    }
}

}  // namespace
