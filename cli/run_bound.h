#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "endpoint/endpoint_volume_control.h"

using RunClock = std::chrono::steady_clock;

// A run ends within five seconds of its start; 0.2 s of them are left to the process's own start-up
// and exit. The state must be read half a second before the end, so that changes always keep that long.
inline constexpr std::chrono::milliseconds kRunTimeLimit{4800};
inline constexpr std::chrono::milliseconds kChangesTimeReserve{500};

struct RunDeadlines {
    RunClock::time_point stateReadBy;
    RunClock::time_point runEndsBy;
};

RunDeadlines DeadlinesFromStart(RunClock::time_point start);

// Ends the process at the run's bound, whatever a library is doing then (an X display or a file that
// never answers can hold libpulse before any deadline of the tool's applies): with the status of the
// state read by then, or the failure status when none was, since nothing has been changed before.
// A thread of its own waits for the bound or for the run's end; the run's end waits for it in turn, so
// that the thread never reads a watchdog that is gone.
class RunWatchdog {
public:
    explicit RunWatchdog(RunClock::time_point bound);
    ~RunWatchdog();
    RunWatchdog(const RunWatchdog&) = delete;
    RunWatchdog& operator=(const RunWatchdog&) = delete;

    void StateRead(const EndpointVolumeState& state);

private:
    static void* Watch(void* watchdog);

    RunClock::time_point bound_;
    std::atomic<std::uint8_t> statusAtBound_;
    // Written to when the run ends.
    int runEnded_[2] = {-1, -1};
    pthread_t thread_{};
    bool watching_ = false;
};

// The control as the run sequence sees it: the watchdog learns the state the moment it is read.
class WatchedControl final : public EndpointVolumeControl {
public:
    WatchedControl(EndpointVolumeControl& control, RunWatchdog& watchdog) : control_(control), watchdog_(watchdog) {}

    ControlStatus Open() override { return control_.Open(); }
    StateReading ReadState() override;
    void ApplyLevel(std::int32_t levelPercent) override { control_.ApplyLevel(levelPercent); }
    void ApplyMute(bool mute) override { control_.ApplyMute(mute); }
    void Close() override { control_.Close(); }

private:
    EndpointVolumeControl& control_;
    RunWatchdog& watchdog_;
};
