#include "endpoint/connection_attempts.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The program's own `connect` stands before the C library's for every library in the process, libpulse
// among them; it has no other way to reach the recording than one that the whole process shares.
struct Recording {
    ConnectionAttempts* attempts = nullptr;
    Connecting connecting = Connecting::kForReal;
    bool (*counts)(const void* caller) = nullptr;
};
Recording recording;

void Record(const sockaddr* address, socklen_t length, int error) {
    ConnectionAttempts& attempts = *recording.attempts;
    if (attempts.count < attempts.places.size() && address != nullptr) {
        ConnectionAttempts::Place& place = attempts.places[attempts.count];
        place.length = std::min<socklen_t>(length, sizeof place.address);
        std::memcpy(&place.address, address, place.length);
        place.error = error;
    }
    ++attempts.count;
}

using ConnectFunction = int (*)(int, const sockaddr*, socklen_t);

// The next definition, the C library's or a preloaded library's that wraps it (a proxy or a sandbox
// tool), which sees the program's connections as it sees every other program's. Looked up once, by
// whichever thread connects first (each finds the same); no guarded static, which would bring the C++
// runtime's locks and unwinder into the program.
std::atomic<ConnectFunction> next{nullptr};

ConnectFunction NextConnect() {
    ConnectFunction found = next.load(std::memory_order_relaxed);
    if (found == nullptr) {
        found = reinterpret_cast<ConnectFunction>(dlsym(RTLD_NEXT, "connect"));
        next.store(found, std::memory_order_relaxed);
    }
    return found;
}

struct CodeSearch {
    std::uintptr_t address;
    bool isLibpulse = false;
};

// libpulse's code lies in its library and its private common library, whose names both start so.
int FindLibpulseCode(dl_phdr_info* info, std::size_t, void* found) {
    auto& search = *static_cast<CodeSearch*>(found);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && search.address - start < segment.p_memsz) {
            const char* slash = std::strrchr(info->dlpi_name, '/');
            search.isLibpulse = std::strncmp(slash != nullptr ? slash + 1 : info->dlpi_name, "libpulse", 8) == 0;
            return 1;
        }
    }
    return 0;
}

// What a connection met, as a server of the user's: taken, or there and unable to take it now (a full
// queue). A socket that the user may not open (its permissions, a security module) may well have the
// user's server behind it, so it counts as one too; only a socket that refuses, or none, is no server.
bool MayHaveServerBehind(int error) {
    return error == 0 || error == EINPROGRESS || error == EAGAIN || error == EACCES || error == EPERM;
}

}  // namespace

bool IsLibpulseCode(const void* caller) {
    CodeSearch search{reinterpret_cast<std::uintptr_t>(caller)};
    dl_iterate_phdr(FindLibpulseCode, &search);
    return search.isLibpulse;
}

// Exported from the program (see its link options), so that it stands in for the C library's.
extern "C" int connect(int socket, const sockaddr* address, socklen_t length) {
    if (recording.attempts == nullptr || !recording.counts(__builtin_return_address(0))) {
        return NextConnect()(socket, address, length);
    }
    if (recording.connecting == Connecting::kRefusedUnasked) {
        Record(address, length, ECONNREFUSED);
        errno = ECONNREFUSED;
        return -1;
    }
    const int result = NextConnect()(socket, address, length);
    const int error = result == 0 ? 0 : errno;
    Record(address, length, error);
    errno = error;
    return result;
}

bool SamePlacesAfter(const ConnectionAttempts& first, std::size_t skipped, const ConnectionAttempts& second) {
    if (first.count != skipped + second.count || first.count > first.places.size()) {
        return false;
    }
    return std::equal(first.places.begin() + static_cast<std::ptrdiff_t>(skipped),
                      first.places.begin() + static_cast<std::ptrdiff_t>(first.count), second.places.begin(),
                      [](const auto& one, const auto& other) {
                          return one.length == other.length && std::memcmp(&one.address, &other.address, one.length) == 0;
                      });
}

bool SamePlaces(const ConnectionAttempts& first, const ConnectionAttempts& second) {
    return SamePlacesAfter(first, 0, second);
}

bool AnyServerThere(const ConnectionAttempts& attempts) {
    const std::size_t kept = std::min(attempts.count, attempts.places.size());
    return attempts.count > kept ||
           std::any_of(attempts.places.begin(), attempts.places.begin() + static_cast<std::ptrdiff_t>(kept),
                       [](const ConnectionAttempts::Place& place) { return MayHaveServerBehind(place.error); });
}

ConnectionRecording::ConnectionRecording(ConnectionAttempts& attempts, Connecting connecting,
                                         bool (*counts)(const void* caller)) {
    attempts = {};
    recording = {&attempts, connecting, counts};
}

ConnectionRecording::~ConnectionRecording() { recording = {}; }
