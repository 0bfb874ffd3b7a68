// Fuzzes the argument parser. An input is a count byte (the argument count, program name included)
// followed by UTF-16LE code units, the arguments separated by a zero unit. Each argument lives in a
// buffer of exactly its own size, so that AddressSanitizer catches a read past its terminator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "cli/volume_request.h"

namespace {

constexpr int kMostArguments = 5;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::vector<std::vector<char16_t>> SplitArguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<char16_t>> arguments(1);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(unit);
        }
    }
    return arguments;
}

// The C library's wide conversion, saturated to 32 bits. In the C locale it knows ASCII white space and
// ASCII digits only, so the other scripts' digits are handed to it as their ASCII equivalents.
std::int32_t ReferenceLevel(const std::vector<char16_t>& argument) {
    std::vector<wchar_t> text;
    for (const char16_t unit : argument) {
        const int digit = DecimalDigitValue(unit);
        text.push_back(digit >= 0 ? static_cast<wchar_t>(L'0' + digit) : static_cast<wchar_t>(unit));
    }
    text.push_back(L'\0');
    const long value = std::wcstol(text.data(), nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    return value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int count = data[0] % (kMostArguments + 1);
    std::vector<std::vector<char16_t>> texts = SplitArguments(data + 1, size - 1);
    texts.resize(kMostArguments);

    std::vector<std::unique_ptr<char16_t[]>> buffers;
    std::vector<const char16_t*> vector;
    for (const std::vector<char16_t>& text : texts) {
        buffers.push_back(std::make_unique<char16_t[]>(text.size() + 1));
        std::copy(text.begin(), text.end(), buffers.back().get());
        vector.push_back(buffers.back().get());
    }
    // Elements at and past `count` do not exist for the parser: reading them is a fault.
    for (int i = count; i < kMostArguments; ++i) {
        buffers[i].reset();
        vector[i] = nullptr;
    }

    const VolumeRequest request = ParseVolumeRequest(count, vector.data());

    Require(request.setLevel == (count >= 2));
    if (request.setLevel) {
        Require(request.levelPercent == ReferenceLevel(texts[1]));
    }
    if (count < 3) {
        Require(!request.setMute);
        return 0;
    }
    // The mute directive depends on the first code unit alone.
    const char16_t first = vector[2][0];
    Require(request.setMute == (first == u'm' || first == u'u'));
    Require(!request.setMute || request.mute == (first == u'm'));
    const char16_t firstOnly[] = {first, u'\0'};
    const char16_t* const withFirstOnly[] = {vector[0], vector[1], firstOnly};
    const VolumeRequest fromFirst = ParseVolumeRequest(3, withFirstOnly);
    Require(fromFirst.setMute == request.setMute && fromFirst.mute == request.mute);
    return 0;
}
