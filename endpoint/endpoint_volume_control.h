#pragma once

#include <cstdint>

// The endpoint's state as found before any change: the level in whole percent, as the status reports it
// (0 to 100 wherever the platform keeps to its own range), and the mute.
struct EndpointVolumeState {
    std::int32_t levelPercent = 0;
    bool muted = false;
};

// Zero when a step has succeeded; otherwise the failure code of the call that stopped it, an HRESULT
// on Windows (negative).
using ControlStatus = std::int32_t;

// What ReadState found. The state means something only when status is zero: a read that fails is
// never passed off as a volume.
struct StateReading {
    ControlStatus status = 0;
    EndpointVolumeState state;
};

// The levels that an endpoint has. A Windows endpoint refuses a level outside them, and the Linux back ends
// keep their level for one likewise.
inline bool IsLevelInRange(std::int32_t levelPercent) {
    return levelPercent >= 0 && levelPercent <= 100;
}

// The master volume of the default output endpoint, one implementation per platform. The run
// sequence calls Open once, ReadState once, ApplyLevel and/or ApplyMute, then Close once; after a
// failed Open or a failed read it calls only Close.
class EndpointVolumeControl {
public:
    virtual ControlStatus Open() = 0;
    virtual StateReading ReadState() = 0;
    virtual void ApplyLevel(std::int32_t levelPercent) = 0;
    virtual void ApplyMute(bool mute) = 0;
    virtual void Close() = 0;

protected:
    ~EndpointVolumeControl() = default;
};
