#include "cli/utf8_arguments.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr char16_t kReplacementCharacter = u'\uFFFD';

struct DecodedCodePoint {
    char32_t codePoint;
    std::size_t length;  // bytes taken; 1 for an invalid byte
};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Rejects overlong forms, surrogates and values past U+10FFFF, as UTF-8 requires.
DecodedCodePoint DecodeOne(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {lead, 1};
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
    if (text.size() < length) {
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

std::u16string Utf16FromUtf8(std::string_view text) {
    std::u16string converted;
    while (!text.empty()) {
        const DecodedCodePoint decoded = DecodeOne(text);
        text.remove_prefix(decoded.length);
        if (decoded.codePoint < 0x10000) {
            converted.push_back(static_cast<char16_t>(decoded.codePoint));
        } else {
            const char32_t offset = decoded.codePoint - 0x10000;
            converted.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            converted.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
    return converted;
}

VolumeRequest ParseVolumeRequestFromUtf8(int argumentCount, const char* const* arguments) {
    // The program's name and the level and mute arguments; nothing past them is read.
    std::array<std::u16string, 3> texts;
    std::array<const char16_t*, 3> pointers{};
    const int count = std::clamp(argumentCount, 0, static_cast<int>(texts.size()));
    for (int i = 0; i < count; ++i) {
        texts[i] = Utf16FromUtf8(arguments[i]);
        pointers[i] = texts[i].c_str();
    }
    return ParseVolumeRequest(count, pointers.data());
}
