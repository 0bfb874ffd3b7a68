#include "endpoint/connection_attempts.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// The program's own `connect` stands before the C library's for every library in the process, libpulse
// among them; it has no other way to reach the recording than one that the whole process shares.
ConnectionAttempts* recording = nullptr;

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

// Exported from the program (see its link options), so that it stands in for the C library's. The
// kernel's call itself, as the C library makes it: looking up the next definition would cost a read a
// hundredth of its instructions.
extern "C" int connect(int socket, const sockaddr* address, socklen_t length) {
    Record(address, length);
    return static_cast<int>(syscall(SYS_connect, socket, address, length));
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
