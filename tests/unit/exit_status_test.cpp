#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "cli/exit_status.h"
#include "endpoint/core_audio_level.h"

namespace {

// A reading of Core Audio's: its level scalar and BOOL, and the status that the Windows program gives it.
struct EncodeCase {
    float levelScalar;
    std::int32_t muted;
    std::int32_t expectedStatus;
};

TEST(EncodeExitStatus, EncodesLevelAndMute) {
    const EncodeCase cases[] = {
        {0.5f, 0, 150},  {0.5f, 1, -50},   {1.0f, 0, 200},  {1.0f, 1, 0},
        {0.0f, 0, 100},  {0.0f, 1, -100},  {0.8f, 0, 180},
        // 0.57f is 0.569999992847442626953125: the double product 56.99999928474426 truncates to 56.
        {0.57f, 0, 156}, {0.57f, 1, -44},
        // Any nonzero BOOL means muted.
        {0.25f, -1, -75}, {0.25f, 2, -75},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(EncodeExitStatus(StateFromCoreAudio(c.levelScalar, c.muted)), c.expectedStatus)
            << "level " << c.levelScalar << " muted " << c.muted;
    }
}

TEST(EncodeExitStatus, LevelsOutsideTheScaleStayDefined) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const EncodeCase cases[] = {
        {1.5f, 0, 250},
        {-0.05f, 0, 95},
        {-0.05f, 1, -105},
        // NaN truncates to INT32_MIN; plus 100 in single precision that is -2147483520.
        {kNaN, 0, -2147483520},
        {1e10f, 1, INT32_MIN},
        // The offset is added in single precision: 2147483400 + 100 rounds to 2147483520, and
        // 2147483600 + 100 to 2^31, which is out of range.
        {21474834.0f, 0, 2147483520},
        {21474836.0f, 0, INT32_MIN},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(EncodeExitStatus(StateFromCoreAudio(c.levelScalar, c.muted)), c.expectedStatus) << c.levelScalar;
    }
}

// The state as Linux reads it, a whole percent from 0 to 100: the status reports it as read.
TEST(EncodeExitStatus, EveryWholePercentageAsRead) {
    for (std::int32_t percent = 0; percent <= 100; ++percent) {
        EXPECT_EQ(EncodeExitStatus({percent, false}), 100 + percent) << percent;
        EXPECT_EQ(EncodeExitStatus({percent, true}), percent - 100) << percent;
    }
}

// The platform hands back exactly the float that a whole percentage was set to.
TEST(EncodeExitStatus, ReadBackOfEveryWholePercentage) {
    std::vector<int> readBackLower;
    for (int percent = 0; percent <= 100; ++percent) {
        const float scalar = LevelScalarFromPercent(percent);
        const std::int32_t notMuted = EncodeExitStatus(StateFromCoreAudio(scalar, 0));
        const std::int32_t muted = EncodeExitStatus(StateFromCoreAudio(scalar, 1));
        ASSERT_TRUE(notMuted == 100 + percent || notMuted == 99 + percent) << percent;
        EXPECT_EQ(muted, notMuted - 200) << percent;
        if (notMuted != 100 + percent) {
            readBackLower.push_back(percent);
        }
    }
    EXPECT_EQ(readBackLower.size(), 50u);
    for (const int lower : {1, 2, 3, 4, 6, 8, 11, 57, 96}) {
        EXPECT_NE(std::find(readBackLower.begin(), readBackLower.end(), lower), readBackLower.end()) << lower;
    }
    for (const int exact : {0, 5, 10, 25, 50, 75, 100}) {
        EXPECT_EQ(std::find(readBackLower.begin(), readBackLower.end(), exact), readBackLower.end()) << exact;
    }
}

// Comparing bits makes a result one float away fail, and -0.0 in place of 0. INT32_MAX / 100 is
// 21474836.47; floats of that size are 2 apart, so it lands on 21474836.
TEST(LevelScalarFromPercent, PassesTheNearestSingleToTheDoubleQuotient) {
    struct ScalarCase {
        std::int32_t percent;
        std::uint32_t expectedBits;
    };
    const ScalarCase cases[] = {
        {30, 0x3E99999Au},   // 0.300000011920928955078125
        {150, 0x3FC00000u},  // 1.5
        {-5, 0xBD4CCCCDu},   // -0.0500000007450580596923828125
        {0, 0x00000000u},
        {100, 0x3F800000u},
        {INT32_MAX, 0x4BA3D70Au},  // 21474836.0
        {INT32_MIN, 0xCBA3D70Au},
    };
    for (const ScalarCase& c : cases) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(LevelScalarFromPercent(c.percent)), c.expectedBits) << c.percent;
    }
}

// The range applies to the truncated value: 2147483647.9 still yields INT32_MAX, while
// 2147483648.0 is past the end. INT32_MIN is thus both a true result, for -2147483648.9, and the
// answer for NaN, infinity and overflow.
TEST(TruncateToInt32, TowardZeroWithTheX86AnswerOutOfRange) {
    struct TruncateCase {
        double value;
        std::int32_t expected;
    };
    const TruncateCase cases[] = {
        {56.99999928474426, 56},      {-0.9, 0},
        {2147483647.9, INT32_MAX},    {-2147483648.9, INT32_MIN},
        {2147483648.0, INT32_MIN},    {-2147483649.0, INT32_MIN},
        {std::nan(""), INT32_MIN},    {std::numeric_limits<double>::infinity(), INT32_MIN},
    };
    for (const TruncateCase& c : cases) {
        EXPECT_EQ(TruncateToInt32(c.value), c.expected) << c.value;
    }
}

// The host's own float conversion is the reference here: x86-64 rounds to nearest even, exactly.
TEST(RoundToSinglePrecision, AgreesWithTheHardwareConversion) {
    for (int exponent = 0; exponent <= 40; ++exponent) {
        const std::int64_t power = std::int64_t{1} << exponent;
        // The spacing of floats doubles at each power of two, so both sides of it are tried. Ties
        // begin past 2^24: 16777217 lies midway between 16777216 and 16777218 and goes to
        // 16777216, whose significand is even.
        for (std::int64_t offset = -300; offset <= 300; ++offset) {
            for (const std::int64_t value : {power + offset, -(power + offset)}) {
                const auto expected = static_cast<std::int64_t>(static_cast<float>(value));
                ASSERT_EQ(RoundToSinglePrecision(value), expected) << value;
            }
        }
    }
}

// The gap between muted and unmuted states counts as taken too, so 1 is replaced. -101 and 201 are
// the nearest codes on either side that pass through.
TEST(FailureExitStatus, KeepsCodesThatCannotPassForAState) {
    struct FailureCase {
        ControlStatus failure;
        std::int32_t expectedStatus;
    };
    const FailureCase cases[] = {
        {static_cast<std::int32_t>(0x80070490u), -2147023728},  // element not found: no output device
        {static_cast<std::int32_t>(0x80004003u), static_cast<std::int32_t>(0x80004003u)},
        {-101, -101},
        {201, 201},
        {-100, kGenericFailureStatus},
        {-1, kGenericFailureStatus},
        {1, kGenericFailureStatus},
        {200, kGenericFailureStatus},
    };
    for (const FailureCase& c : cases) {
        EXPECT_EQ(FailureExitStatus(c.failure), c.expectedStatus) << c.failure;
    }
}

// Muted at 100 % cannot show its percentage, because 100 already stands for unmuted at 0 %; it
// gets 201. A status that is no state, such as 99 or 250, becomes 255.
TEST(EightBitExitStatus, PresentsStatesAndFailures) {
    struct PresentCase {
        std::int32_t status;
        int expected;
    };
    const PresentCase cases[] = {
        {100, 100}, {150, 150}, {200, 200},  // not muted: unchanged
        {-100, 0},  {-50, 50},  {-1, 99},    // muted below 100 %: the percentage
        {0, 201},                            // muted at 100 %
        {kGenericFailureStatus, 255}, {-2147023728, 255}, {-101, 255}, {99, 255}, {201, 255}, {250, 255},
    };
    for (const PresentCase& c : cases) {
        EXPECT_EQ(EightBitExitStatus(c.status), c.expected) << c.status;
    }
}

}  // namespace
