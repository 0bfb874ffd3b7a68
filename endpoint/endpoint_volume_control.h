#pragma once

#include <cstdint>

// The endpoint's state as found before any change. muted is a Windows BOOL: nonzero means muted.
struct EndpointVolumeState {
    float levelScalar = 0.0f;
    std::int32_t muted = 0;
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

// The scalar that a level in percent asks for: divided in double precision, then rounded to single.
// Not clamped: a level outside 0 to 100 is passed on for the platform to judge.
inline float LevelScalarFromPercent(std::int32_t levelPercent) {
    return static_cast<float>(static_cast<double>(levelPercent) / 100.0);
}
