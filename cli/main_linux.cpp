#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "cli/exit_status.h"
#include "cli/run_bound.h"
#include "cli/run_volume_command.h"
#include "cli/utf8_arguments.h"
#include "endpoint/pulse_endpoint_volume.h"

namespace {

// The tool never prints, and neither may the sound-server library on its behalf.
void SilenceStandardStreams() {
    const int nullDevice = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nullDevice < 0) {
        return;
    }
    dup2(nullDevice, STDOUT_FILENO);
    dup2(nullDevice, STDERR_FILENO);
    if (nullDevice > STDERR_FILENO) {
        close(nullDevice);
    }
}

}  // namespace

int main(int argumentCount, char** arguments) {
    const RunDeadlines deadlines = DeadlinesFromStart(RunClock::now());
    RunWatchdog watchdog(deadlines.runEndsBy);
    SilenceStandardStreams();
    // A server that hangs up mid-request must end the run with a status, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const VolumeRequest request = ParseVolumeRequestFromUtf8(argumentCount, arguments);
    PulseEndpointVolumeControl pulse(deadlines.stateReadBy, deadlines.runEndsBy);
    WatchedControl control(pulse, watchdog);
    return EightBitExitStatus(RunVolumeCommand(request, control));
}
