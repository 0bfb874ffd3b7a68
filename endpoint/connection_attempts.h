#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>

// The places that libpulse asked to connect to while a recording was open, in the order asked, and
// what each met: where libpulse looked for a server, as libpulse itself decided it, seen from inside the
// process.
struct ConnectionAttempts {
    struct Place {
        socklen_t length = 0;
        sockaddr_storage address{};
        // What connecting met: 0 where it was accepted, else the errno.
        int error = 0;
    };
    std::array<Place, 16> places{};
    // Past the array's size the places are counted, not kept.
    std::size_t count = 0;
};

// Whether two recordings tried the same places in the same order; one too long to keep whole is like no other.
bool SamePlaces(const ConnectionAttempts& first, const ConnectionAttempts& second);
// Whether `first`, past its first `skipped` places, tried the places of `second` and no others.
bool SamePlacesAfter(const ConnectionAttempts& first, std::size_t skipped, const ConnectionAttempts& second);

// Whether a server is at one of the places: one that took the connection, or took it on (a connection in
// progress), or one that listens and cannot take it now (a full queue). A socket that refuses has no
// server behind it any more, and no socket is none.
bool AnyServerThere(const ConnectionAttempts& attempts);

// Whether the code at `caller` is libpulse's own, and not another library's that connects while libpulse
// works (a user lookup's module, a D-Bus or X client).
bool IsLibpulseCode(const void* caller);

// What the connections asked for while a recording is open do.
enum class Connecting {
    kForReal,
    // Each is refused where it is asked for, and nothing reaches the kernel: where libpulse would look,
    // without starting a socket-activated server or disturbing one.
    kRefusedUnasked,
};

// Every connection that the code that `counts` accepts asks for while this lives is added to `attempts`.
class ConnectionRecording {
public:
    ConnectionRecording(ConnectionAttempts& attempts, Connecting connecting, bool (*counts)(const void* caller));
    ~ConnectionRecording();
    ConnectionRecording(const ConnectionRecording&) = delete;
    ConnectionRecording& operator=(const ConnectionRecording&) = delete;
};
