#pragma once

#include "cli/volume_request.h"

// Reads a null-terminated UTF-8 string as the UTF-16 code units that it encodes, one at a time, the
// way a pointer to them reads, so that byte-string hosts parse as wide ones without copying. A byte
// that does not belong to a valid sequence reads as U+FFFD.
class Utf16Cursor {
public:
    explicit Utf16Cursor(const char* text) : text_(text) {}

    char16_t operator*() const;
    Utf16Cursor& operator++();

private:
    const char* text_;
    bool atLowSurrogate_ = false;  // at the second unit of a pair that encodes one code point
};

// ParseVolumeRequest over byte-string arguments taken as UTF-8.
VolumeRequest ParseVolumeRequestFromUtf8(int argumentCount, const char* const* arguments);
