// The Linux program against a real PulseAudio server on a private socket: the sink's state is set and
// read back with pactl, and every run is checked for its status, its effect and its silence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A reading exits with 0 to 99 when muted below full, 100 to 200 when unmuted and 201 when muted
// at full, so 255 cannot be mistaken for a volume.
constexpr int kFailureStatus = 255;
constexpr auto kRunTimeBound = std::chrono::seconds(5);

// mkdtemp replaces the X's in place, so it needs the string's own writable buffer. Whoever asks
// for the folder removes it.
fs::path MakeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "mastervol-pulse-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
}

// A file that cannot be opened reads as an empty string, because the stream iterator is then at
// its end from the start.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Starts a program with its output in two files, without a shell between.
pid_t Spawn(const std::vector<std::string>& arguments, const fs::path& stdoutPath, const fs::path& stderrPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // These pointers borrow the strings in arguments, which live on in the child's copy of
        // memory until execvp replaces the image.
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit leaves the test's exit handlers and its copied
        // stdio buffers alone, which exit would run and flush a second time in the child. 127 is
        // the shell's status for a command not found, and no case here expects it.
        _exit(127);
    }
    return pid;
}

// Runs the command through a shell, so callers can set variables and redirect streams in it. Only
// stdout is collected and the exit status is dropped; a pipe that cannot be opened gives an empty
// string.
std::string Capture(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

// A private PulseAudio server: with a null sink named "test" as its default, or with no sink at all.
class PulseServer {
public:
    // Starts the server, then asks it for its info every 50 ms until an answer names it, so that a
    // test begins only once the socket serves clients.
    explicit PulseServer(bool withSink) : folder_(MakeTemporaryFolder()) {
        // -n skips the default start-up script, so only the modules loaded here exist. Staying in
        // the foreground keeps pid_ the server's own, which the destructor signals, and the idle
        // time of -1 stops it from leaving between clients.
        std::vector<std::string> arguments = {
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--load=module-native-protocol-unix socket=" + (folder_ / "native").string() + " auth-anonymous=1"};
        if (withSink) {
            arguments.push_back("--load=module-null-sink sink_name=test");
        }
        pid_ = Spawn(arguments, folder_ / "server.out", folder_ / "server.err");
        const auto giveUp = Clock::now() + std::chrono::seconds(15);
        while (Capture("PULSE_SERVER=" + address() + " pactl info 2>/dev/null").find("Server Name") == std::string::npos) {
            if (Clock::now() > giveUp) {
                // An ASSERT cannot be used in a constructor. Returning normally leaves a complete
                // object, so the destructor still stops the process and removes the folder.
                ADD_FAILURE() << "the sound server did not start: " << ReadFile(folder_ / "server.err");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The wait comes before the removal, so the server has ended and no longer uses its socket and
    // logs when the folder goes; it also reaps the child.
    ~PulseServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        fs::remove_all(folder_);
    }
    // A copy would signal the same process and delete the same folder a second time.
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    std::string address() const { return "unix:" + (folder_ / "native").string(); }

    // Error text is merged into the result, so a failed command does not look like an empty
    // answer.
    std::string Pactl(const std::string& arguments) const {
        return Capture("PULSE_SERVER=" + address() + " pactl " + arguments + " 2>&1");
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
};

struct RunResult {
    int status = -1;
    Clock::duration elapsed{};
    std::string output;  // stdout and stderr together
};

// Runs the tool against the server at `address`, with its output kept apart from this test's.
RunResult RunTool(const std::string& address, const std::vector<std::string>& arguments) {
    const fs::path folder = MakeTemporaryFolder();
    std::vector<std::string> command = {MASTERVOL_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Set in this process and inherited through Spawn's fork and execvp. Capture's commands name
    // their own server in front of pactl, which overrides this value for them.
    setenv("PULSE_SERVER", address.c_str(), 1);
    const auto start = Clock::now();
    const pid_t pid = Spawn(command, folder / "out", folder / "err");
    int waitStatus = 0;
    waitpid(pid, &waitStatus, 0);
    RunResult result;
    // Taken before the output files are read, so that reading them does not count as run time.
    result.elapsed = Clock::now() - start;
    // A run killed by a signal gives the negative signal number, -9 for SIGKILL, which cannot
    // equal an exit status of 0 to 255.
    result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus);
    result.output = ReadFile(folder / "out") + ReadFile(folder / "err");
    fs::remove_all(folder);
    return result;
}

struct SinkState {
    std::vector<unsigned> channels;  // raw volumes, PA_VOLUME_NORM (65536) is 100 %
    bool muted;
};

// One server serves the whole suite, since starting it is slow; each case therefore sets the
// sink's volume and mute itself before it runs the tool.
class PulseEndpointTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new PulseServer(true); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Passes one raw volume per channel, so {65536, 32768} becomes "65536 32768" and the channels
    // can differ.
    static void SetSink(const SinkState& state) {
        std::string volumes;
        for (const unsigned channel : state.channels) {
            volumes += " " + std::to_string(channel);
        }
        server_->Pactl("set-sink-volume test" + volumes);
        server_->Pactl(std::string("set-sink-mute test ") + (state.muted ? "1" : "0"));
    }

    static SinkState ReadSink() {
        SinkState state{{}, false};
        // "Volume: front-left: 19661 /  30% / -31.37 dB,   front-right: 19661 / ..."
        std::istringstream volume(server_->Pactl("get-sink-volume test"));
        for (std::string word, previous; volume >> word; previous = word) {
            // Takes the word before a slash if it starts with a digit and is no percentage. In
            // "19661 / 30% / -31.37 dB" the first slash yields 19661 and the second is passed over
            // because of "30%".
            if (word == "/" && !previous.empty() && std::isdigit(static_cast<unsigned char>(previous[0])) &&
                previous.back() != '%') {
                state.channels.push_back(static_cast<unsigned>(std::stoul(previous)));
            }
        }
        state.muted = server_->Pactl("get-sink-mute test").find("yes") != std::string::npos;
        return state;
    }

    static PulseServer* server_;
};

PulseServer* PulseEndpointTest::server_ = nullptr;

struct SinkCase {
    const char* name;
    SinkState before;
    std::vector<std::string> arguments;
    int expectedStatus;
    SinkState expectedAfter;
};

TEST_F(PulseEndpointTest, SetsTheDefaultSinkAndReportsWhatItFound) {
    // The status tells the state before the run: 100 plus the percentage when unmuted, the bare
    // percentage when muted, and 201 for muted at 100, since 100 already means unmuted at 0. In
    // the typical run 52429 of 65536 is 80 %, hence 180, while 30 % is 19660.8 and is stored as
    // 19661. With unequal channels the loudest counts: {65536, 32768} reads as 200, and asking for
    // 50 halves both.
    const SinkCase cases[] = {
        {"typical run", {{52429, 52429}, false}, {"30", "m"}, 180, {{19661, 19661}, true}},
        {"no arguments", {{32768, 32768}, true}, {}, 50, {{32768, 32768}, true}},
        {"level only", {{32768, 32768}, false}, {"75"}, 150, {{49152, 49152}, false}},
        {"mute word", {{32768, 32768}, false}, {"50", "mute"}, 150, {{32768, 32768}, true}},
        {"any m word", {{32768, 32768}, false}, {"50", "max"}, 150, {{32768, 32768}, true}},
        {"unmute word", {{32768, 32768}, true}, {"50", "unmute"}, 50, {{32768, 32768}, false}},
        {"capital M ignored", {{32768, 32768}, false}, {"50", "Mute"}, 150, {{32768, 32768}, false}},
        {"capital U ignored", {{32768, 32768}, true}, {"50", "U"}, 50, {{32768, 32768}, true}},
        {"word as level asks for zero", {{32768, 32768}, false}, {"mute"}, 150, {{0, 0}, false}},
        {"from silence on every channel", {{0, 0}, false}, {"40"}, 100, {{26214, 26214}, false}},
        {"150 refused, mute applies", {{32768, 32768}, false}, {"150", "m"}, 150, {{32768, 32768}, true}},
        {"-5 refused, unmute applies", {{32768, 32768}, true}, {"-5", "u"}, 50, {{32768, 32768}, false}},
        {"saturated level refused", {{32768, 32768}, false}, {"99999999999", "m"}, 150, {{32768, 32768}, true}},
        {"balance kept", {{65536, 32768}, false}, {"50"}, 200, {{32768, 16384}, false}},
        {"boosted sink reads as full", {{98304, 98304}, false}, {}, 200, {{98304, 98304}, false}},
        {"muted at 0", {{0, 0}, true}, {}, 0, {{0, 0}, true}},
        {"muted at 100", {{65536, 65536}, true}, {}, 201, {{65536, 65536}, true}},
    };
    for (const SinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetSink(c.before);
        // If the sink did not take the starting state, the results below would mean nothing, so
        // the test stops here.
        ASSERT_EQ(ReadSink().channels, c.before.channels);
        const RunResult run = RunTool(server_->address(), c.arguments);
        EXPECT_EQ(run.status, c.expectedStatus);
        EXPECT_EQ(run.output, "");
        const SinkState after = ReadSink();
        EXPECT_EQ(after.channels, c.expectedAfter.channels);
        EXPECT_EQ(after.muted, c.expectedAfter.muted);
    }
}

// Checks each percentage by two routes: set by the tool itself, then set by pactl with its own
// rounding. Both must read back as the same number.
TEST_F(PulseEndpointTest, EveryPercentageReadsBackAsSetAndAsPactlShowsIt) {
    for (int percent = 0; percent <= 100; ++percent) {
        SCOPED_TRACE(percent);
        SetSink({{32768, 32768}, false});
        // This run's own status is ignored, as it reports the 50 % set just before; the next run,
        // without arguments, reads the new level.
        RunTool(server_->address(), {std::to_string(percent)});
        EXPECT_EQ(RunTool(server_->address(), {}).status, 100 + percent);
        server_->Pactl("set-sink-volume test " + std::to_string(percent) + "%");
        EXPECT_EQ(RunTool(server_->address(), {}).status, 100 + percent);
    }
}

// Listens but never answers: the client's requests go unanswered for ever.
class SilentServer {
public:
    SilentServer() : folder_(MakeTemporaryFolder()) {
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder_ / "native").string();
        // The copy stops one byte short of the array, and the zeroed address supplies the
        // terminator.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // Nothing here calls accept. The kernel completes connections into the backlog, so a
        // client connects successfully and then waits for a reply.
        listen(socket_, 8);
    }
    ~SilentServer() {
        close(socket_);
        fs::remove_all(folder_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string address() const { return "unix:" + (folder_ / "native").string(); }

private:
    fs::path folder_;
    int socket_ = -1;
};

// The run must end by itself: RunTool waits without a limit, and the time is compared only
// afterwards.
void ExpectQuietFailure(const std::string& address) {
    const RunResult run = RunTool(address, {"30", "m"});
    EXPECT_EQ(run.status, kFailureStatus);
    EXPECT_LT(run.elapsed, kRunTimeBound);
    EXPECT_EQ(run.output, "");
}

TEST(PulseEndpointFailure, NoServer) {
    const fs::path folder = MakeTemporaryFolder();
    // The folder is freshly made and empty, so no socket can exist at this path.
    ExpectQuietFailure("unix:" + (folder / "nothing-here").string());
    fs::remove_all(folder);
}

TEST(PulseEndpointFailure, ServerThatNeverAnswers) {
    const SilentServer server;
    ExpectQuietFailure(server.address());
}

TEST(PulseEndpointFailure, ServerWithoutAnySink) {
    const PulseServer server(false);
    // Confirms that the server is reachable as well as empty, because a connection error would
    // appear in this text.
    ASSERT_EQ(server.Pactl("list short sinks"), "");
    ExpectQuietFailure(server.address());
}

}  // namespace
