#pragma once

#include <chrono>

#include "endpoint/endpoint_volume_control.h"

// A run ends within five seconds of its launch, on every platform; 0.2 s of them are left to the
// process's exit. The state must be read half a second before the end, so that changes always keep
// that long.
inline constexpr std::chrono::milliseconds kRunTimeLimit{4800};
inline constexpr std::chrono::milliseconds kChangesTimeReserve{500};

// What must learn the state the moment it is read: the watchdog that ends a run at its bound, which
// then reports that state.
class StateListener {
public:
    virtual void StateRead(const EndpointVolumeState& state) = 0;

protected:
    ~StateListener() = default;
};

// The control as the run sequence sees it: the listener learns the state the moment it is read.
class WatchedControl final : public EndpointVolumeControl {
public:
    WatchedControl(EndpointVolumeControl& control, StateListener& listener) : control_(control), listener_(listener) {}

    ControlStatus Open() override { return control_.Open(); }
    StateReading ReadState() override {
        const StateReading found = control_.ReadState();
        if (found.status == 0) {
            listener_.StateRead(found.state);
        }
        return found;
    }
    void ApplyLevel(std::int32_t levelPercent) override { control_.ApplyLevel(levelPercent); }
    void ApplyMute(bool mute) override { control_.ApplyMute(mute); }
    void Close() override { control_.Close(); }

private:
    EndpointVolumeControl& control_;
    StateListener& listener_;
};
