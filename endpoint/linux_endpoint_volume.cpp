#include "endpoint/linux_endpoint_volume.h"

#include <cstdlib>

ControlStatus LinuxEndpointVolumeControl::Open() {
    const ControlStatus pulseStatus = pulse_.Open();
    if (pulse_.Choice() != ServerChoice::kNothingMeant) {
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
