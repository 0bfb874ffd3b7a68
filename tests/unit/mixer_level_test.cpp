#include <gtest/gtest.h>

#include "endpoint/mixer_level.h"

namespace {

constexpr long kMutedDecibels = -9999999;  // ALSA's dB of a minimum that mutes

TEST(MixerLevelTest, DecibelsOnTheCubeRootScaleSpreadOverTheControl) {
    struct Case {
        const char* name;
        long decibels, minimum, maximum;
        bool minimumMutes;
        double level;
    };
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
        EXPECT_NEAR(LevelFromDecibels(c.decibels, c.minimum, c.maximum, c.minimumMutes), c.level, 5e-5);
    }
}

TEST(MixerLevelTest, RawLevelsRoundInIntegersWithHalvesUp) {
    struct Case {
        long raw, minimum, maximum;
        std::int32_t percent;
    };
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
    EXPECT_EQ(RawNearestPercent(1, 0, 200), 2);
    EXPECT_EQ(RawNearestPercent(100, -10239, 400), 400);
    EXPECT_EQ(RawNearestPercent(0, -10239, 400), -10239);

    const auto tenfold = [](long raw) { return 10.0 * static_cast<double>(raw); };
    EXPECT_EQ(NearestRaw(0, 10, 25.0, tenfold), 2);
    EXPECT_EQ(NearestRaw(0, 10, 26.0, tenfold), 3);
    EXPECT_EQ(NearestRaw(0, 10, -50.0, tenfold), 0);
    EXPECT_EQ(NearestRaw(0, 10, 500.0, tenfold), 10);
    EXPECT_EQ(NearestRaw(-5, -5, 1.0, tenfold), -5);
}

}  // namespace
