/*
 * Makes real connect calls on Unix sockets and checks what a ConnectionRecording noted of them in
 * its ConnectionAttempts. Attempts count only while the recording's scope is open, and they count
 * although the connects fail. Two recordings match only if they hold the same paths in the same
 * order, and not when there were too many to compare.
 */
#include "endpoint/connection_attempts.h"

#include <gtest/gtest.h>
#include <sys/un.h>

#include <cstring>
#include <initializer_list>

namespace {

// The places tried, as this process asks to connect to them while the recording is open.
ConnectionAttempts Tried(std::initializer_list<const char*> paths) {
    ConnectionAttempts attempts;
    // Declared after attempts, so it is destroyed first and never outlives what it records into.
    const ConnectionRecording recording(attempts);
    for (const char* path : paths) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
        // The result is ignored, since being asked to connect is what gets recorded.
        connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        close(socket);
    }
    return attempts;
}

TEST(ConnectionAttemptsTest, TheSamePlacesInTheSameOrder) {
    const ConnectionAttempts defaults = Tried({"/nonexistent/user/native", "/nonexistent/system/native"});
    EXPECT_EQ(defaults.count, 2u);
    EXPECT_TRUE(SamePlaces(defaults, Tried({"/nonexistent/user/native", "/nonexistent/system/native"})));
    EXPECT_FALSE(SamePlaces(defaults, Tried({"/nonexistent/system/native", "/nonexistent/user/native"})));
    EXPECT_FALSE(SamePlaces(defaults, Tried({"/nonexistent/system/native"})));
    EXPECT_FALSE(SamePlaces(defaults, Tried({"/nonexistent/other/native", "/nonexistent/system/native"})));
}

TEST(ConnectionAttemptsTest, OnlyWhileRecordingAndNeverTooManyToCompare) {
    // The recording opens and closes before the connect below, which must therefore leave the
    // count at 0.
    ConnectionAttempts outside;
    { const ConnectionRecording recording(outside); }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(socket);
    EXPECT_EQ(outside.count, 0u);
    // More places than are kept: two such recordings are never taken for the same.
    std::initializer_list<const char*> many = {"/n/1", "/n/2", "/n/3", "/n/4", "/n/5", "/n/6", "/n/7", "/n/8", "/n/9",
                                               "/n/10", "/n/11", "/n/12", "/n/13", "/n/14", "/n/15", "/n/16", "/n/17"};
    const ConnectionAttempts first = Tried(many);
    // The count goes on past the places kept, which is how an overfull recording can be told
    // apart.
    EXPECT_EQ(first.count, 17u);
    EXPECT_FALSE(SamePlaces(first, Tried(many)));
}

}  // namespace
