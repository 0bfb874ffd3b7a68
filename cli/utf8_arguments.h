#pragma once

#include <string>
#include <string_view>

#include "cli/volume_request.h"

// Byte-string arguments taken as UTF-8 and turned into the UTF-16 code units that the parser reads,
// so that every host parses alike. A byte that does not belong to a valid sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

// ParseVolumeRequest over byte-string arguments. Only the elements that it reads are converted.
VolumeRequest ParseVolumeRequestFromUtf8(int argumentCount, const char* const* arguments);
