#include "cli/exit_status.h"
#include "cli/run_bound_windows.h"
#include "cli/run_volume_command.h"
#include "cli/volume_request.h"
#include "endpoint/core_audio_endpoint_volume.h"

// The start-up hands back this result as the full 32-bit exit status; nothing is ever printed.
int wmain(int argumentCount, wchar_t** arguments) {
    const VolumeRequest request = ParseVolumeRequest(argumentCount, arguments);
    RunWatchdog watchdog;
    // Nothing would hold the run to its bound, and the audio service may never answer: touch nothing.
    if (!watchdog.Armed()) {
        return FailureExitStatus(watchdog.ArmingFailure());
    }
    CoreAudioEndpointVolumeControl endpoint;
    WatchedControl control(endpoint, watchdog);
    return RunVolumeCommand(request, control);
}
