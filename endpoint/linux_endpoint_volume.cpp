#include "endpoint/linux_endpoint_volume.h"

#include <cstdlib>
#include <cstring>

namespace {

// Where nothing names a server, libpulse tries the user's socket and then the system's, and nowhere
// else. Whatever names one replaces that list (PULSE_SERVER, a client configuration's default-server,
// an X display's PULSE_SERVER) or adds network places after the system's socket (the auto-connect
// options); PULSE_RUNTIME_PATH moves the user's socket. So the place tried last, as libpulse itself
// reports it, says whether it tried only its default places. The system's socket has either name.
bool TriedOnlyTheDefaultPlaces(const char* placeTriedLast) {
    return placeTriedLast != nullptr && std::getenv("PULSE_SERVER") == nullptr &&
           std::getenv("PULSE_RUNTIME_PATH") == nullptr &&
           (std::strcmp(placeTriedLast, "/var/run/pulse/native") == 0 ||
            std::strcmp(placeTriedLast, "/run/pulse/native") == 0);
}

}  // namespace

ControlStatus LinuxEndpointVolumeControl::Open() {
    const ControlStatus pulseStatus = pulse_.Open();
    if (pulseStatus == 0 || !TriedOnlyTheDefaultPlaces(pulse_.PlaceTriedLastWithNoServer())) {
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
