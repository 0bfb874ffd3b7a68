#include "cli/run_volume_command.h"
#include "cli/volume_request.h"
#include "endpoint/core_audio_endpoint_volume.h"

// The start-up hands back this result as the full 32-bit exit status; nothing is ever printed.
int wmain(int argumentCount, wchar_t** arguments) {
    const VolumeRequest request = ParseVolumeRequest(argumentCount, arguments);
    CoreAudioEndpointVolumeControl control;
    return RunVolumeCommand(request, control);
}
