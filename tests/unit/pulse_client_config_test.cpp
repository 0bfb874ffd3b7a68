/*
 * Checks whether PulseAudio client configuration names a default server, first on text alone and
 * then on files. The text test feeds DefaultServerSetAfter one snippet with the answer held before
 * it and expects the answer after it. The file tests call ClientConfigNamesAServer, which takes no
 * arguments and finds its files through the environment. The fixture therefore points HOME at a
 * scratch folder, clears the other variables and puts them all back afterwards.
 */
#include "endpoint/pulse_client_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Text that does not set the key leaves the earlier answer alone, which is why an empty text and
// one of comments give back `before`. An empty value, or one with just a comment behind it, turns
// the answer to false. The key has to match whole: default-server-x and x-default-server do not
// count.
TEST(DefaultServerSetAfterTest, TakesTheLastSettingAndLetsAnEmptyOneUnsetIt) {
    struct Case {
        const char* text;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {"default-server = unix:/tmp/a /run/pulse/native\n", false, true},
        {"  default-server\t=  tcp:host  # the office\n", false, true},
        {"default-server=/run/pulse/native;why", false, true},
        {"default-server =\n", true, false},
        {"default-server =   # nothing\n", true, false},
        {"default-server = a\ndefault-server =\n", false, false},
        {"default-server =\ndefault-server = b", false, true},
        {"# default-server = a\n; default-server = b\n", true, true},
        {"# default-server = a\n", false, false},
        {"default-sink = x\ndefault-server-x = y\nx-default-server = y\nautospawn = no\n", false, false},
        {"default-server = a\r\n", false, true},
        {"", true, true},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(DefaultServerSetAfter(testCase.text, std::strlen(testCase.text), testCase.before), testCase.after)
            << testCase.text;
    }
}

// Files laid out in a scratch home, with the environment that libpulse reads them by.
class ClientConfigTest : public testing::Test {
protected:
    // The process id and the test's name keep the scratch folders of parallel runs apart.
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("mastervol-client-config-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home_ / ".config/pulse");
        for (const char* name : {"HOME", "PULSE_CLIENTCONFIG", "PULSE_CONFIG_PATH"}) {
            if (const char* value = std::getenv(name)) {
                // The value is copied into a string before unsetenv, after which the pointer from
                // getenv may no longer hold.
                saved_.emplace_back(name, value);
            }
            unsetenv(name);
        }
        setenv("HOME", home_.c_str(), 1);
    }
    // All three names are unset before the saved ones return, so a variable that a test set and
    // the caller never had does not leak into the next test.
    void TearDown() override {
        std::filesystem::remove_all(home_);
        for (const char* name : {"HOME", "PULSE_CLIENTCONFIG", "PULSE_CONFIG_PATH"}) {
            unsetenv(name);
        }
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // Replaces a file that exists. The stream is a temporary, closed at the end of the statement,
    // so the text is on disk before the next call reads it.
    void Write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories((home_ / name).parent_path());
        std::ofstream(home_ / name) << text;
    }
    std::string Path(const std::string& name) const { return (home_ / name).string(); }

    std::filesystem::path home_;
    // Holds just the variables that were set at the start.
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The system's /etc/pulse is the machine's own: these cases are all decided before it, by a file that
// libpulse takes in its place.
TEST_F(ClientConfigTest, FindsTheServerWhereLibpulseReadsIt) {
    Write(".config/pulse/client.conf", "default-server = unix:/tmp/nothing /run/pulse/native\n");
    EXPECT_TRUE(ClientConfigNamesAServer()) << "a list that ends at the system's socket";
    Write(".config/pulse/client.conf", "default-server = /run/pulse/native\n");
    EXPECT_TRUE(ClientConfigNamesAServer()) << "the system's socket named alone";
    Write(".config/pulse/client.conf", "autospawn = no\n");
    EXPECT_FALSE(ClientConfigNamesAServer()) << "a home file that names none stands for /etc's";
    std::filesystem::create_directories(home_ / ".config/pulse/client.conf.d");
    std::filesystem::create_symlink(home_ / "nowhere", home_ / ".config/pulse/client.conf.d/01-link.conf");
    EXPECT_FALSE(ClientConfigNamesAServer()) << "a link to nothing is passed over";
    Write(".config/pulse/client.conf.d/50-server.conf", "default-server = tcp:127.0.0.1\n");
    EXPECT_TRUE(ClientConfigNamesAServer()) << "the home file's .d folder";
    Write(".config/pulse/client.conf.d/60-none.conf", "default-server =\n");
    EXPECT_FALSE(ClientConfigNamesAServer()) << "a later file unsets it";
    Write(".pulse/client.conf", "autospawn = no\n");
    EXPECT_FALSE(ClientConfigNamesAServer()) << "~/.pulse comes first, and its .d folder is another";
}

TEST_F(ClientConfigTest, TakesTheFileThatTheEnvironmentNames) {
    // The home file names no server, so a true answer below can come only from the file that a
    // variable points to.
    Write(".config/pulse/client.conf", "autospawn = no\n");
    Write("elsewhere.conf", "default-server = {machine}/run/pulse/native\n");
    setenv("PULSE_CLIENTCONFIG", Path("elsewhere.conf").c_str(), 1);
    EXPECT_TRUE(ClientConfigNamesAServer());
    setenv("PULSE_CLIENTCONFIG", Path("missing.conf").c_str(), 1);
    EXPECT_FALSE(ClientConfigNamesAServer()) << "a missing file there, and libpulse reads no other";
    // PULSE_CLIENTCONFIG has to go first: while it names a missing file, the folder in
    // PULSE_CONFIG_PATH would not be looked at.
    unsetenv("PULSE_CLIENTCONFIG");
    Write("folder/client.conf", "default-server = tcp:host\n");
    setenv("PULSE_CONFIG_PATH", Path("folder").c_str(), 1);
    EXPECT_TRUE(ClientConfigNamesAServer());
}

TEST_F(ClientConfigTest, CountsAFileThatCannotBeReadAsNamingOne) {
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
    // the test here. ASSERT, because without the FIFO the check below would be about a missing
    // file.
    ASSERT_EQ(mkfifo(Path(".config/pulse/client.conf").c_str(), 0600), 0);
    EXPECT_TRUE(ClientConfigNamesAServer()) << "a FIFO, never waited for";
}

}  // namespace
