#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "cli/exit_status.h"
#include "cli/run_bound_linux.h"
#include "cli/run_volume_command.h"
#include "cli/utf8_arguments.h"
#include "endpoint/linux_endpoint_volume.h"

// Defined only where a leak checker is linked in (the sanitizer builds).
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

// The tool never prints, and neither may a library on its behalf. A standard input that the caller
// closed is filled too, so that no descriptor that the run opens later takes a standard stream's number.
void SilenceStandardStreams() {
    const int nullDevice = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullDevice < 0) {
        return;
    }
    if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
        dup2(nullDevice, STDIN_FILENO);
    }
    dup2(nullDevice, STDOUT_FILENO);
    dup2(nullDevice, STDERR_FILENO);
    if (nullDevice > STDERR_FILENO) {
        close(nullDevice);
    }
}

}  // namespace

int main(int argumentCount, char** arguments) {
    SilenceStandardStreams();
    const RunDeadlines deadlines = DeadlinesFromStart(LaunchTime());
    RunWatchdog watchdog(deadlines.runEndsBy);
    // Nothing would hold the run to its bound, and a library may wait for ever: touch nothing.
    if (!watchdog.Armed()) {
        return EightBitExitStatus(kGenericFailureStatus);
    }
    // A server that hangs up mid-request must end the run with a status, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const VolumeRequest request = ParseVolumeRequestFromUtf8(argumentCount, arguments);
    // A leak checker must see libpulse torn down in order, or it takes what the process's end frees for leaks.
    const bool tearDown = __lsan_do_leak_check != nullptr;
    LinuxEndpointVolumeControl output(deadlines.stateReadBy, deadlines.runEndsBy, tearDown);
    WatchedControl control(output, watchdog);
    return EightBitExitStatus(RunVolumeCommand(request, control));
}
