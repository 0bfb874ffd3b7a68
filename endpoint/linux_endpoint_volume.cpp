#include "endpoint/linux_endpoint_volume.h"

#include <cstdlib>
#include <cstring>

#include "endpoint/pulse_client_config.h"

namespace {

// Where nothing names a server, libpulse tries the user's socket and then the system's, and nowhere
// else: only then may the run fall back to ALSA. A server is named by PULSE_SERVER, by a client
// configuration's default-server (whatever its list ends with, the system's socket too), or by an X
// display's PULSE_SERVER; PULSE_RUNTIME_PATH moves the user's socket. The display's property and the
// auto-connect options, which add network places after the system's socket, are libpulse's alone to
// read: the place it tried last, as it reports it, shows them. The system's socket has either name.
bool NothingNamesAServer(const char* placeTriedLast) {
    return placeTriedLast != nullptr && std::getenv("PULSE_SERVER") == nullptr &&
           std::getenv("PULSE_RUNTIME_PATH") == nullptr &&
           (std::strcmp(placeTriedLast, "/var/run/pulse/native") == 0 ||
            std::strcmp(placeTriedLast, "/run/pulse/native") == 0) &&
           !ClientConfigNamesAServer();
}

}  // namespace

ControlStatus LinuxEndpointVolumeControl::Open() {
    const ControlStatus pulseStatus = pulse_.Open();
    if (pulseStatus == 0 || !NothingNamesAServer(pulse_.PlaceTriedLastWithNoServer())) {
        return pulseStatus;
    }
    pulse_.Close();
    // ALSA's configuration may try the sound server again (Debian's hook for its pulse plugin), and
    // start one where the client configuration allows autospawn. The tool never starts a server: from
    // here on the only server that libpulse may try is one that cannot answer.
    setenv("PULSE_SERVER", "unix:/dev/null", 1);
    chosen_ = &alsa_;
    return alsa_.Open();
}
