#include "cli/run_bound_windows.h"

#include "cli/exit_status.h"

namespace {

constexpr std::uint32_t kTicksPerMillisecond = 10'000;  // FILETIME counts 100 ns

// The pseudo handle that GetCurrentProcess returns, documented as (HANDLE)-1: one import fewer keeps
// the program within 16 KiB.
HANDLE ThisProcess() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)); }

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// The moment of the process's creation on the clock that counts milliseconds since the machine
// started, which only moves forward. Windows gives the creation on the wall clock alone, so the time
// since then is read once, here, near the start; a clock stepped later (a time sync) changes nothing.
// Never later than now, nor earlier than the whole bound before it.
ULONGLONG ProcessCreatedTick() {
    const ULONGLONG now = GetTickCount64();
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    FILETIME wall{};
    if (!GetProcessTimes(ThisProcess(), &created, &exited, &kernel, &user)) {
        return now;
    }
    GetSystemTimeAsFileTime(&wall);
    const std::int64_t elapsed = Ticks(wall) - Ticks(created);
    const auto limit = static_cast<std::uint32_t>(kRunTimeLimit.count());
    if (elapsed <= 0) {
        return now;
    }
    // Within the bound the ticks fit 32 bits, and a 32-bit division keeps libgcc's 64-bit one out.
    if (elapsed >= static_cast<std::int64_t>(limit) * kTicksPerMillisecond) {
        return now - limit;
    }
    return now - static_cast<std::uint32_t>(elapsed) / kTicksPerMillisecond;
}

ControlStatus LastErrorStatus() {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

// What is left of the run now, counted from the process's creation, so that loading counts too: the
// deadline is absolute, whenever it is asked.
DWORD RunWatchdog::MillisecondsLeft() const {
    const ULONGLONG elapsed = GetTickCount64() - createdTick_;
    const auto limit = static_cast<DWORD>(kRunTimeLimit.count());
    return elapsed >= limit ? 0 : limit - static_cast<DWORD>(elapsed);
}

RunWatchdog::RunWatchdog() : createdTick_(ProcessCreatedTick()) {
    runEnded_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (runEnded_ == nullptr) {
        armingFailure_ = LastErrorStatus();
        return;
    }
    thread_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    if (thread_ == nullptr) {
        armingFailure_ = LastErrorStatus();
    }
}

RunWatchdog::~RunWatchdog() {
    if (thread_ != nullptr) {
        SetEvent(runEnded_);
        // A thread that has not even started yet is not waited for past the bound. It reads this object,
        // which is gone once the run returns: the process ends here, as that thread would have ended it.
        if (WaitForSingleObject(thread_, MillisecondsLeft()) != WAIT_OBJECT_0) {
            TerminateProcess(ThisProcess(), static_cast<UINT>(statusAtBound_.load()));
        }
        CloseHandle(thread_);
    }
    if (runEnded_ != nullptr) {
        CloseHandle(runEnded_);
    }
}

void RunWatchdog::StateRead(const EndpointVolumeState& state) { statusAtBound_ = EncodeExitStatus(state); }

DWORD WINAPI RunWatchdog::Watch(void* watchdog) {
    auto& self = *static_cast<RunWatchdog*>(watchdog);
    // Counted when the wait begins: a thread that starts late (the loader lock, a busy machine) adds
    // nothing to the run.
    if (WaitForSingleObject(self.runEnded_, self.MillisecondsLeft()) == WAIT_TIMEOUT) {
        // The run may be anywhere, inside Core Audio too: nothing but ending the process at once is safe.
        TerminateProcess(ThisProcess(), static_cast<UINT>(self.statusAtBound_.load()));
    }
    return 0;
}
