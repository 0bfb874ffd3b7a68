#include "endpoint/connection_attempts.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

bool Everyone(const void*) { return true; }
bool NoOne(const void*) { return false; }

sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Connects to `path` without waiting, as libpulse does; the errno, or 0.
int ConnectTo(const std::string& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = Address(path);
    const int error = connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    close(socket);
    return error;
}

// The places tried, as this process asks to connect to them while the recording is open.
ConnectionAttempts Tried(std::initializer_list<const char*> paths, Connecting connecting = Connecting::kForReal,
                         bool (*counts)(const void*) = Everyone) {
    ConnectionAttempts attempts;
    const ConnectionRecording recording(attempts, connecting, counts);
    for (const char* path : paths) {
        ConnectTo(path);
    }
    return attempts;
}

// A socket in a scratch folder: listening (with a queue of `queue`), or bound and never listening, as
// a server that died leaves it.
class Socket {
public:
    Socket(const char* name, bool listening, int queue = 8) {
        char folder[] = "/tmp/mastervol-attempts-XXXXXX";
        folder_ = mkdtemp(folder);
        path_ = folder_ + "/" + name;
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un address = Address(path_);
        bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (listening) {
            listen(socket_, queue);
        }
    }
    ~Socket() {
        close(socket_);
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    const char* path() const { return path_.c_str(); }
    // Whether a connection waits to be accepted.
    bool Asked() const {
        const int accepted = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            close(accepted);
        }
        return accepted >= 0;
    }

private:
    std::string folder_, path_;
    int socket_;
};

TEST(ConnectionAttemptsTest, TheSamePlacesInTheSameOrder) {
    const ConnectionAttempts defaults = Tried({"/nonexistent/user/native", "/nonexistent/system/native"});
    EXPECT_EQ(defaults.count, 2u);
    EXPECT_TRUE(SamePlaces(defaults, Tried({"/nonexistent/user/native", "/nonexistent/system/native"})));
    EXPECT_FALSE(SamePlaces(defaults, Tried({"/nonexistent/system/native", "/nonexistent/user/native"})));
    // Fewer places, every one among the defaults, and more.
    EXPECT_FALSE(SamePlaces(defaults, Tried({"/nonexistent/system/native"})));
    EXPECT_FALSE(SamePlaces(Tried({"/nonexistent/system/native"}), defaults));
    EXPECT_FALSE(SamePlaces(defaults, Tried({"/nonexistent/user/native", "/nonexistent/system/native",
                                             "/nonexistent/other/native"})));
    EXPECT_FALSE(SamePlaces(defaults, Tried({"/nonexistent/other/native", "/nonexistent/system/native"})));
}

TEST(ConnectionAttemptsTest, OnlyWhileRecordingAndNeverTooManyToCompare) {
    ConnectionAttempts outside;
    { const ConnectionRecording recording(outside, Connecting::kForReal, Everyone); }
    ConnectTo("/nonexistent/native");
    EXPECT_EQ(outside.count, 0u);
    // More places than are kept: two such recordings are never taken for the same, and a server may be
    // among those not kept.
    std::initializer_list<const char*> many = {"/n/1", "/n/2", "/n/3", "/n/4", "/n/5", "/n/6", "/n/7", "/n/8", "/n/9",
                                               "/n/10", "/n/11", "/n/12", "/n/13", "/n/14", "/n/15", "/n/16", "/n/17"};
    const ConnectionAttempts first = Tried(many);
    EXPECT_EQ(first.count, 17u);
    EXPECT_FALSE(SamePlaces(first, Tried(many)));
    EXPECT_TRUE(AnyServerThere(first));
}

// What each place met: a server that takes the connection, one whose queue is full, a socket that
// refuses, none.
TEST(ConnectionAttemptsTest, WhatEachPlaceMet) {
    const Socket answering("answering", true), refusing("refusing", false), full("full", true, 0);
    while (ConnectTo(full.path()) == 0) {
    }
    struct Case {
        const char* place;
        int error;
        bool serverThere;
    };
    for (const Case& row : {Case{answering.path(), 0, true}, Case{full.path(), EAGAIN, true},
                            Case{refusing.path(), ECONNREFUSED, false}, Case{"/nonexistent/native", ENOENT, false}}) {
        const ConnectionAttempts tried = Tried({"/nonexistent/user/native", row.place});
        ASSERT_EQ(tried.count, 2u) << row.place;
        EXPECT_EQ(tried.places[1].error, row.error) << row.place;
        EXPECT_EQ(AnyServerThere(tried), row.serverThere) << row.place;
    }
    EXPECT_TRUE(answering.Asked());
}

// Refused unasked: the place is recorded, and nothing reaches a server listening there; the ordinary
// recording does reach it.
TEST(ConnectionAttemptsTest, RefusedUnaskedReachesNoServer) {
    const Socket listener("listener", true);
    const ConnectionAttempts probed = Tried({listener.path()}, Connecting::kRefusedUnasked);
    ASSERT_EQ(probed.count, 1u);
    EXPECT_EQ(probed.places[0].error, ECONNREFUSED);
    EXPECT_FALSE(listener.Asked());
    Tried({listener.path()});
    EXPECT_TRUE(listener.Asked());
}

// Another library's connection is not libpulse's: it reaches the kernel and is not recorded.
TEST(ConnectionAttemptsTest, OnlyTheCodeCountedIsRecorded) {
    const Socket listener("listener", true);
    EXPECT_EQ(Tried({listener.path()}, Connecting::kRefusedUnasked, NoOne).count, 0u);
    EXPECT_TRUE(listener.Asked());
}

TEST(ConnectionAttemptsTest, LibpulseCodeIsTold) {
    EXPECT_FALSE(IsLibpulseCode(reinterpret_cast<const void*>(&ConnectTo)));
    EXPECT_FALSE(IsLibpulseCode(reinterpret_cast<const void*>(&std::fopen)));
    void* libpulse = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (libpulse == nullptr) {
        GTEST_SKIP() << "needs libpulse.so.0";
    }
    EXPECT_TRUE(IsLibpulseCode(dlsym(libpulse, "pa_context_connect")));
    dlclose(libpulse);
}

}  // namespace
