/*
 * Runs RunVolumeCommand against a fake endpoint and checks its exit status, the exact sequence of
 * control calls and the state left behind. Each table row supplies the request, the statuses that
 * opening and reading give, and the starting state. A fresh fake is built from the row, the
 * command drives it, and the expectations then compare what it recorded and changed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/run_volume_command.h"

namespace {

// An endpoint that records every operation and changes its state as a real one would. Open and the
// read end with the statuses given.
class RecordingControl final : public EndpointVolumeControl {
public:
    RecordingControl(ControlStatus openStatus, ControlStatus readStatus, EndpointVolumeState state)
        : openStatus_(openStatus), readStatus_(readStatus), state_(state) {}

    ControlStatus Open() override {
        calls.push_back("Open");
        return openStatus_;
    }
    // The state is handed over even when the status is a failure, so a command that ignored the
    // status would return a plausible state value and fail the test.
    StateReading ReadState() override {
        calls.push_back("ReadState");
        return {readStatus_, state_};
    }
    // Changing the state here exposes a late read: in the first case, reading after both changes
    // would give 30 - 100 = -70, not the expected 180.
    void ApplyLevel(std::int32_t levelPercent) override {
        calls.push_back("ApplyLevel " + std::to_string(levelPercent));
        state_.levelPercent = levelPercent;
    }
    void ApplyMute(bool mute) override {
        calls.push_back(mute ? "ApplyMute 1" : "ApplyMute 0");
        state_.muted = mute;
    }
    void Close() override { calls.push_back("Close"); }

    const EndpointVolumeState& state() const { return state_; }

    std::vector<std::string> calls;

private:
    ControlStatus openStatus_;
    ControlStatus readStatus_;
    EndpointVolumeState state_;
};

struct RunCase {
    const char* name;
    // Braced values in order: whether to set the level, the level, whether to set mute, the mute
    // value.
    VolumeRequest request;
    ControlStatus openStatus;
    ControlStatus readStatus;
    EndpointVolumeState stateBefore;
    std::vector<std::string> expectedCalls;
    // On success this encodes the state found: level + 100 when unmuted (80 gives 180), level -
    // 100 when muted (50 gives -50, 100 gives 0).
    std::int32_t expectedStatus;
    EndpointVolumeState expectedStateAfter;
};

constexpr ControlStatus kElementNotFound = static_cast<ControlStatus>(0x80070490u);
constexpr ControlStatus kDeviceInvalidated = static_cast<ControlStatus>(0x88890004u);

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunVolumeCommandTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunVolumeCommandTest, CallsTheControlInOrderAndReportsTheStateFound) {
    const RunCase& c = GetParam();
    RecordingControl control(c.openStatus, c.readStatus, c.stateBefore);
    EXPECT_EQ(RunVolumeCommand(c.request, control), c.expectedStatus);
    // Comparing whole vectors also catches extra, missing or reordered calls, including a Close
    // skipped after a failed Open.
    EXPECT_EQ(control.calls, c.expectedCalls);
    EXPECT_EQ(control.state().levelPercent, c.expectedStateAfter.levelPercent);
    EXPECT_EQ(control.state().muted, c.expectedStateAfter.muted);
}

// Failure codes -7 and 150 would read as muted at 93 and unmuted at 50, hence the generic status.
// Case names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunVolumeCommandTest,
    testing::Values(
        RunCase{"LevelThenMuteReportsTheStateBefore", {true, 30, true, true}, 0, 0, {80, false},
                {"Open", "ReadState", "ApplyLevel 30", "ApplyMute 1", "Close"}, 180, {30, true}},
        RunCase{"EmptyRequestSetsNothing", {}, 0, 0, {50, true},
                {"Open", "ReadState", "Close"}, -50, {50, true}},
        RunCase{"LevelOnly", {true, 75, false, false}, 0, 0, {20, false},
                {"Open", "ReadState", "ApplyLevel 75", "Close"}, 120, {75, false}},
        RunCase{"UnmuteReportsMuted", {true, 100, true, false}, 0, 0, {100, true},
                {"Open", "ReadState", "ApplyLevel 100", "ApplyMute 0", "Close"}, 0, {100, false}},
        RunCase{"FailedOpenReadsAndSetsNothing", {true, 30, true, true}, kElementNotFound, 0, {80, false},
                {"Open", "Close"}, -2147023728, {80, false}},
        RunCase{"FailureCodeThatLooksLikeAStateBecomesEFail", {}, -7, 0, {80, false},
                {"Open", "Close"}, kGenericFailureStatus, {80, false}},
        RunCase{"FailedReadSetsNothingAndReportsTheFailure", {true, 30, true, true}, 0, kDeviceInvalidated,
                {80, false}, {"Open", "ReadState", "Close"}, -2004287484, {80, false}},
        RunCase{"FailedReadThatLooksLikeAStateBecomesEFail", {true, 30, false, false}, 0, 150, {80, false},
                {"Open", "ReadState", "Close"}, kGenericFailureStatus, {80, false}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
