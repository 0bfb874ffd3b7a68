/*
 * Checks that UTF-8 arguments are read as UTF-16 and parsed by the same rules as wide ones.
 * Utf16Cursor decodes as it advances, one code unit a step, and ParseVolumeRequestFromUtf8 is
 * tried with both valid and invalid bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/utf8_arguments.h"

namespace {

std::u16string Utf16FromUtf8(const char* text) {
    std::u16string converted;
    // A character past U+FFFF takes two steps: U+1F600 comes out as 0xD83D, then 0xDE00.
    for (Utf16Cursor cursor(text); *cursor != u'\0'; ++cursor) {
        converted.push_back(*cursor);
    }
    return converted;
}

// Each byte of a bad sequence gets its own U+FFFD, so "\xE2\x82" gives two.
TEST(Utf16Cursor, ReadsValidTextAndReplacesEachInvalidByte) {
    struct ConvertCase {
        std::string utf8;
        std::u16string expected;
    };
    const ConvertCase cases[] = {
        {"50", u"50"},
        {"\xD9\xA5\xD9\xA0", u"\u0665\u0660"},             // two bytes
        {"\xEF\xBC\x91", u"\uFF11"},                        // three bytes
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                // four bytes: a surrogate pair
        {"\xFF" "5", u"\uFFFD" "5"},                         // no lead byte
        {"\xC0\xB5", u"\uFFFD\uFFFD"},                      // overlong '5'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xE2\x82", u"\uFFFD\uFFFD"},                      // cut short
        {"\x80m", u"\uFFFDm"},                              // a lone continuation byte
        {"", u""},
    };
    for (const ConvertCase& c : cases) {
        EXPECT_EQ(Utf16FromUtf8(c.utf8.c_str()), c.expected) << c.utf8;
    }
}

TEST(ParseVolumeRequestFromUtf8, ParsesAsTheWideParserDoes) {
    const char* const arguments[] = {"mastervol", "\xD9\xA5\xD9\xA0%", "mute", "ignored", nullptr};
    const VolumeRequest request = ParseVolumeRequestFromUtf8(4, arguments);
    EXPECT_TRUE(request.setLevel);
    EXPECT_EQ(request.levelPercent, 50);
    EXPECT_TRUE(request.setMute);
    EXPECT_TRUE(request.mute);

    // U+FFFD is no digit, so the level falls to 0. In "\x80m" it also stands before the m, so the
    // directive no longer starts with that letter and mute stays unset.
    const char* const invalid[] = {"mastervol", "\xFF\xFE", "\x80m", nullptr};
    const VolumeRequest fromInvalid = ParseVolumeRequestFromUtf8(3, invalid);
    EXPECT_TRUE(fromInvalid.setLevel);
    EXPECT_EQ(fromInvalid.levelPercent, 0);
    EXPECT_FALSE(fromInvalid.setMute);
}

}  // namespace
