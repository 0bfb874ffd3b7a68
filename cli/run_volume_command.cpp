#include "cli/run_volume_command.h"

#include "cli/exit_status.h"

std::int32_t RunVolumeCommand(const VolumeRequest& request, EndpointVolumeControl& control) {
    const OpenStatus openStatus = control.Open();
    if (openStatus != 0) {
        control.Close();
        return FailureExitStatus(openStatus);
    }
    const EndpointVolumeState stateFound = control.ReadState();
    if (request.setLevel) {
        control.ApplyLevel(request.levelPercent);
    }
    if (request.setMute) {
        control.ApplyMute(request.mute);
    }
    control.Close();
    return EncodeExitStatus(stateFound);
}
