/*
 * Checks how command-line arguments in UTF-16 become a VolumeRequest. Each table row is turned
 * into an argument vector by Parse, run through ParseVolumeRequest and compared field by field.
 * The first argument is the level, read as a leading integer that saturates at the 32-bit limits,
 * and the second a mute directive judged by its first letter. The last two tests check the digit
 * lookup by itself, over all 16-bit code units and against a generated Unicode table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "cli/volume_request.h"

namespace {

struct ParseCase {
    const char* name;
    std::vector<std::u16string> arguments;  // without the program's name
    // Its level and mute values count only where the matching set flag is true.
    VolumeRequest expected;
};

constexpr VolumeRequest Level(std::int32_t percent) { return {true, percent, false, false}; }
constexpr VolumeRequest LevelAndMute(std::int32_t percent, bool mute) { return {true, percent, true, mute}; }

// Builds the vector as a C runtime would: the program's name first and a closing null that the
// count leaves out, so {u"50"} gives a count of 2. The pointers borrow from `arguments`, which has
// to outlive the call.
VolumeRequest Parse(const std::vector<std::u16string>& arguments) {
    std::vector<const char16_t*> vector{u"mastervol.exe"};
    for (const std::u16string& argument : arguments) {
        vector.push_back(argument.c_str());
    }
    vector.push_back(nullptr);
    return ParseVolumeRequest(static_cast<int>(vector.size() - 1), vector.data());
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseVolumeRequestTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseVolumeRequestTest, YieldsTheRequest) {
    const VolumeRequest actual = Parse(GetParam().arguments);
    const VolumeRequest& expected = GetParam().expected;
    EXPECT_EQ(actual.setLevel, expected.setLevel);
    EXPECT_EQ(actual.setMute, expected.setMute);
    // A value without its set flag is left unchecked, so the parser may leave anything there.
    if (expected.setLevel) {
        EXPECT_EQ(actual.levelPercent, expected.levelPercent);
    }
    if (expected.setMute) {
        EXPECT_EQ(actual.mute, expected.mute);
    }
}

// Leading ASCII blanks and one sign are skipped, then digits are taken up to the first unit that
// is none: "  \t+42abc" gives 42 and "7.9" gives 7. No digit at all still asks for level 0, so
// "mute" alone sets the volume to 0 and mutes nothing. Digits of several scripts may mix: "-4"
// followed by U+0E52 is -42.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseVolumeRequestTest,
    testing::Values(
        ParseCase{"NoArguments", {}, VolumeRequest{}},
        ParseCase{"LevelOnly", {u"50"}, Level(50)},
        ParseCase{"Mute", {u"50", u"m"}, LevelAndMute(50, true)},
        ParseCase{"Unmute", {u"50", u"unmute"}, LevelAndMute(50, false)},
        ParseCase{"AnyWordStartingWithM", {u"50", u"max"}, LevelAndMute(50, true)},
        ParseCase{"AnyWordStartingWithU", {u"50", u"up"}, LevelAndMute(50, false)},
        ParseCase{"CapitalMIgnored", {u"50", u"Mute"}, Level(50)},
        ParseCase{"CapitalUIgnored", {u"50", u"U"}, Level(50)},
        ParseCase{"DigitDirectiveIgnored", {u"50", u"1"}, Level(50)},
        ParseCase{"EmptyDirectiveIgnored", {u"50", u""}, Level(50)},
        ParseCase{"ArgumentsPastTheSecondIgnored", {u"50", u"m", u"u", u"x"}, LevelAndMute(50, true)},
        ParseCase{"WordAsLevelAsksForZero", {u"mute"}, Level(0)},
        ParseCase{"EmptyLevelAsksForZero", {u""}, Level(0)},
        ParseCase{"AboveHundredNotClamped", {u"150"}, Level(150)},
        ParseCase{"NegativeNotClamped", {u"-5"}, Level(-5)},
        ParseCase{"LargestValue", {u"2147483647"}, Level(INT32_MAX)},
        ParseCase{"SaturatesHigh", {u"2147483648"}, Level(INT32_MAX)},
        ParseCase{"SaturatesHighOnLongDigitRuns", {u"99999999999999999999999999"}, Level(INT32_MAX)},
        ParseCase{"SmallestValue", {u"-2147483648"}, Level(INT32_MIN)},
        ParseCase{"SaturatesLow", {u"-2147483649"}, Level(INT32_MIN)},
        ParseCase{"LeadingBlanksSignAndTrailingLetters", {u"  \t+42abc"}, Level(42)},
        ParseCase{"EveryAsciiBlankSkipped", {u"\t\n\v\f\r 9"}, Level(9)},
        ParseCase{"PercentSignIgnored", {u"40%"}, Level(40)},
        ParseCase{"FractionTruncatedAtThePoint", {u"7.9"}, Level(7)},
        ParseCase{"HexadecimalIsNotTaken", {u"0x32"}, Level(0)},
        ParseCase{"BlankAfterSignGivesZero", {u"- 5"}, Level(0)},
        ParseCase{"DoubleSignGivesZero", {u"+-5"}, Level(0)},
        ParseCase{"ArabicIndicDigits", {u"\u0665\u0660"}, Level(50)},
        ParseCase{"FullwidthDigits", {u"\uFF11\uFF12"}, Level(12)},
        ParseCase{"MixedScriptDigits", {u"-4\u0e52"}, Level(-42)},
        ParseCase{"LastDigitOfABlock", {u"\u1819"}, Level(9)},
        ParseCase{"CodeUnitPastABlockEndsTheNumber", {u"7\u181A"}, Level(7)},
        ParseCase{"NonAsciiBlankNotSkipped", {u"\u00A05"}, Level(0)},
        ParseCase{"IdeographicSpaceNotSkipped", {u"\u30005"}, Level(0)},
        ParseCase{"SurrogatePairGivesZero", {u"\U0001F600"}, Level(0)}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Counting over all code units proves that nothing outside the blocks is a digit: 18 blocks of ten
// make 180. The second loop then checks the value of each of those units.
TEST(DecimalDigitValue, CoversExactlyTheTenUnitsOfEachBlock) {
    const std::uint32_t zeros[] = {0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66,
                                   0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10};
    int digitUnits = 0;
    // The counter is wider than 16 bits because a 16-bit one would wrap at 0xFFFF and the loop
    // would not end.
    for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        digitUnits += DecimalDigitValue(unit) >= 0 ? 1 : 0;
    }
    EXPECT_EQ(digitUnits, 180);
    for (const std::uint32_t zero : zeros) {
        for (int value = 0; value < 10; ++value) {
            EXPECT_EQ(DecimalDigitValue(zero + value), value) << std::hex << zero;
        }
    }
}

// What Unicode says of each block's units and of those just outside it, generated at build time.
TEST(DecimalDigitValue, AgreesWithUnicodeInAndAroundEachBlock) {
    struct UnicodeDigit {
        std::uint32_t unit;
        int value;
    };
    const UnicodeDigit unicode[] = {
#include "unicode_digits.inc"
    };
    // Twelve rows a block: ten digits and a neighbour on either side. Without this count a short
    // generated table would pass unnoticed.
    EXPECT_EQ(std::size(unicode), 18u * 12u);
    for (const UnicodeDigit& digit : unicode) {
        EXPECT_EQ(DecimalDigitValue(digit.unit), digit.value) << std::hex << digit.unit;
    }
}

}  // namespace
