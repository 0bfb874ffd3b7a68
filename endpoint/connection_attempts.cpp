#include "endpoint/connection_attempts.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The program's own `connect` stands before the C library's for every library in the process, libpulse
// among them; it has no other way to reach the recording than one that the whole process shares.
ConnectionAttempts* recording = nullptr;

using ConnectFunction = int (*)(int, const sockaddr*, socklen_t);

void Record(const sockaddr* address, socklen_t length) {
    if (recording == nullptr) {
        return;
    }
    if (recording->count < recording->places.size() && address != nullptr) {
        ConnectionAttempts::Place& place = recording->places[recording->count];
        place.length = std::min<socklen_t>(length, sizeof place.address);
        std::memcpy(&place.address, address, place.length);
    }
    ++recording->count;
}

}  // namespace

// Exported from the program (see its link options), so that it stands in for the C library's.
extern "C" int connect(int socket, const sockaddr* address, socklen_t length) {
    // Whatever would have served the call without this one: the C library's, or a preloaded library's.
    static const auto next = reinterpret_cast<ConnectFunction>(dlsym(RTLD_NEXT, "connect"));
    Record(address, length);
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(socket, address, length);
}

bool SamePlaces(const ConnectionAttempts& first, const ConnectionAttempts& second) {
    if (first.count != second.count || first.count > first.places.size()) {
        return false;
    }
    return std::equal(first.places.begin(), first.places.begin() + static_cast<std::ptrdiff_t>(first.count),
                      second.places.begin(), [](const auto& one, const auto& other) {
                          return one.length == other.length && std::memcmp(&one.address, &other.address, one.length) == 0;
                      });
}

ConnectionRecording::ConnectionRecording(ConnectionAttempts& attempts) {
    attempts = {};
    recording = &attempts;
}

ConnectionRecording::~ConnectionRecording() { recording = nullptr; }
