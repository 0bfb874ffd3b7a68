#include "endpoint/linux_endpoint_volume.h"

#include <cstdlib>

ControlStatus LinuxEndpointVolumeControl::Open() {
    const ControlStatus pulseStatus = pulse_.Open();
    if (pulseStatus == 0 || !pulse_.FoundNoServer() || std::getenv("PULSE_SERVER") != nullptr) {
        return pulseStatus;
    }
    pulse_.Close();
    chosen_ = &alsa_;
    return alsa_.Open();
}
