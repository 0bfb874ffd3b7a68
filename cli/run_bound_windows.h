#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "cli/run_bound.h"

// HRESULT_FROM_WIN32(ERROR_TIMEOUT): the status of a run whose bound passed before the state was read.
inline constexpr ControlStatus kTimedOutStatus = static_cast<ControlStatus>(0x800705B4u);

// Ends the process at the run's bound, 4.8 s after Windows created it, whatever a Core Audio call is
// doing then (the audio service can hang): with the state's status once it has been read, or the
// time-out status while nothing has been changed. A thread of its own waits for the bound or for the
// run's end; the run's end waits for it in turn, no longer than the bound, and where that thread has
// still not ended, ends the process itself, so that no thread can outlive the object that it reads. The
// process is ended as it stands: COM's clean-up is left to the process's end, since a call that hangs may
// hold what an orderly exit would wait for.
class RunWatchdog final : public StateListener {
public:
    RunWatchdog();
    ~RunWatchdog();
    RunWatchdog(const RunWatchdog&) = delete;
    RunWatchdog& operator=(const RunWatchdog&) = delete;

    // Without a thread or an event nothing holds the run to its bound: the run touches nothing, and
    // reports why the bound could not be armed.
    bool Armed() const { return thread_ != nullptr; }
    ControlStatus ArmingFailure() const { return armingFailure_; }
    void StateRead(const EndpointVolumeState& state) override;

private:
    static DWORD WINAPI Watch(void* watchdog);
    DWORD MillisecondsLeft() const;

    // The process's creation on a clock that nobody sets (see ProcessCreatedTick).
    ULONGLONG createdTick_;

    std::atomic<std::int32_t> statusAtBound_{kTimedOutStatus};
    HANDLE runEnded_ = nullptr;
    HANDLE thread_ = nullptr;
    ControlStatus armingFailure_ = 0;
};
