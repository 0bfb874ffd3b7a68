#include "cli/utf8_arguments.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedCodePoint {
    char32_t codePoint;
    std::size_t length;  // bytes taken; 1 for an invalid byte, 0 at the end
};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Rejects overlong forms, surrogates and values past U+10FFFF, as UTF-8 requires. The terminating null
// is no continuation byte, so a sequence cut short never reads past it.
DecodedCodePoint DecodeOne(const char* text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {lead, lead == 0 ? 0u : 1u};
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return {kReplacementCharacter, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(byte)) {
            return {kReplacementCharacter, 1};
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return {kReplacementCharacter, 1};
    }
    return {codePoint, length};
}

}  // namespace

char16_t Utf16Cursor::operator*() const {
    const char32_t codePoint = DecodeOne(text_).codePoint;
    if (codePoint < 0x10000) {
        return static_cast<char16_t>(codePoint);
    }
    const char32_t offset = codePoint - 0x10000;
    return static_cast<char16_t>(atLowSurrogate_ ? 0xDC00 + (offset & 0x3FF) : 0xD800 + (offset >> 10));
}

Utf16Cursor& Utf16Cursor::operator++() {
    const DecodedCodePoint decoded = DecodeOne(text_);
    if (decoded.codePoint >= 0x10000 && !atLowSurrogate_) {
        atLowSurrogate_ = true;
    } else {
        text_ += decoded.length;
        atLowSurrogate_ = false;
    }
    return *this;
}

VolumeRequest ParseVolumeRequestFromUtf8(int argumentCount, const char* const* arguments) {
    // The program's name and the level and mute arguments; nothing past them is read.
    std::array<Utf16Cursor, 3> cursors{Utf16Cursor(""), Utf16Cursor(""), Utf16Cursor("")};
    const int count = std::clamp(argumentCount, 0, static_cast<int>(cursors.size()));
    for (int i = 0; i < count; ++i) {
        cursors[i] = Utf16Cursor(arguments[i]);
    }
    return ParseVolumeRequest(count, cursors.data());
}
