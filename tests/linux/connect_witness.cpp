// Preloaded into a client (mastervol or pactl), it stands for two libraries of the kind that share a
// process with libpulse. As a proxy or sandbox tool does, it wraps `connect`: every connection asked for
// reaches its definition, which writes the address (a local socket's path, or "inet") a line to the file
// that MASTERVOL_WITNESS_LOG names, and passes it on to the next definition. As a user lookup's module
// with a directory service does (nscd, sssd), one user lookup of the process (the one that
// MASTERVOL_WITNESS_LOOKUP_AT counts, from 1) connects to the local socket that
// MASTERVOL_WITNESS_LOOKUP_SOCKET names, once, before it looks the user up.
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Log(const sockaddr* address) {
    const char* log = std::getenv("MASTERVOL_WITNESS_LOG");
    if (log == nullptr) {
        return;
    }
    const int file = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    const char* what = address != nullptr && address->sa_family == AF_UNIX
                           ? reinterpret_cast<const sockaddr_un*>(address)->sun_path
                           : "inet";
    const ssize_t written = write(file, what, std::strlen(what)) + write(file, "\n", 1);
    static_cast<void>(written);
    close(file);
}

int lookups = 0;

void ConnectLikeADirectoryClient() {
    const char* path = std::getenv("MASTERVOL_WITNESS_LOOKUP_SOCKET");
    const char* at = std::getenv("MASTERVOL_WITNESS_LOOKUP_AT");
    if (path == nullptr || ++lookups != (at != nullptr ? std::atoi(at) : 1)) {
        return;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    // Through the process's own `connect`, as a module's call goes.
    connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(socket);
}

}  // namespace

extern "C" int connect(int socket, const sockaddr* address, socklen_t length) {
    Log(address);
    static const auto next = Next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    return next(socket, address, length);
}

extern "C" int getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result) {
    ConnectLikeADirectoryClient();
    static const auto next = Next<int (*)(uid_t, passwd*, char*, size_t, passwd**)>("getpwuid_r");
    return next(uid, entry, buffer, size, result);
}

extern "C" int getpwnam_r(const char* name, passwd* entry, char* buffer, size_t size, passwd** result) {
    ConnectLikeADirectoryClient();
    static const auto next = Next<int (*)(const char*, passwd*, char*, size_t, passwd**)>("getpwnam_r");
    return next(name, entry, buffer, size, result);
}
