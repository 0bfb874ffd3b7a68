#pragma once

#include <cstdint>

#include "cli/volume_request.h"
#include "endpoint/endpoint_volume_control.h"

// Opens the control, reads the state, applies the level and then the mute change that the request
// asks for, closes the control, and returns the state read (before any change) as the exit status.
// When the control cannot be opened or its state read, nothing is set, and the status is the failure's.
std::int32_t RunVolumeCommand(const VolumeRequest& request, EndpointVolumeControl& control);
