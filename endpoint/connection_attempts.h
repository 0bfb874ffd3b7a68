#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>

// The places that this process asked to connect to while a recording was open, in the order asked:
// where libpulse looked for a server, as libpulse itself decided it, seen from inside the process.
struct ConnectionAttempts {
    struct Place {
        socklen_t length = 0;
        sockaddr_storage address{};
    };
    std::array<Place, 16> places{};
    // Past the array's size the places are counted, not kept.
    std::size_t count = 0;
};

// Whether two recordings tried the same places in the same order; one too long to keep whole is like no other.
bool SamePlaces(const ConnectionAttempts& first, const ConnectionAttempts& second);

// Every connection that this process asks for, while it lives, is added to `attempts`.
class ConnectionRecording {
public:
    explicit ConnectionRecording(ConnectionAttempts& attempts);
    ~ConnectionRecording();
    ConnectionRecording(const ConnectionRecording&) = delete;
    ConnectionRecording& operator=(const ConnectionRecording&) = delete;
};
