#include "cli/run_volume_command.h"

#include "cli/exit_status.h"

namespace {

std::int32_t EndWithFailure(EndpointVolumeControl& control, ControlStatus failure) {
    control.Close();
    return FailureExitStatus(failure);
}

}  // namespace

std::int32_t RunVolumeCommand(const VolumeRequest& request, EndpointVolumeControl& control) {
    const ControlStatus openStatus = control.Open();
    if (openStatus != 0) {
        return EndWithFailure(control, openStatus);
    }
    // A state that could not be read must not be reported, nor changed: a caller that restores it
    // later would restore a state that never was.
    const StateReading found = control.ReadState();
    if (found.status != 0) {
        return EndWithFailure(control, found.status);
    }
    if (request.setLevel) {
        control.ApplyLevel(request.levelPercent);
    }
    if (request.setMute) {
        control.ApplyMute(request.mute);
    }
    control.Close();
    return EncodeExitStatus(found.state);
}
