// Runs one command line with its standard output and error in two files, and writes to a third the full
// signed 32-bit exit status that GetExitCodeProcess gives (Wine's own exit status keeps 8 bits), and
// the process's life in milliseconds, from its creation to its exit, as Windows records them.
// Usage: launch STATUS_FILE STDOUT_FILE STDERR_FILE "COMMAND LINE"
#include <windows.h>

#include <cstdio>

namespace {

HANDLE CreateInheritable(const wchar_t* path) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int wmain(int argumentCount, wchar_t** arguments) {
    if (argumentCount != 5) {
        return 2;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = CreateInheritable(arguments[2]);
    startup.hStdError = CreateInheritable(arguments[3]);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, arguments[4], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "launch: CreateProcess failed with error %lu\n", GetLastError());
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const unsigned long long lifeMilliseconds = (ticks(exited) - ticks(created)) / 10000;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    FILE* status = _wfopen(arguments[1], L"w");
    if (status == nullptr) {
        std::fprintf(stderr, "launch: the status file cannot be written\n");
        return 4;
    }
    std::fprintf(status, "%ld %llu\n", static_cast<long>(static_cast<LONG>(exitCode)), lifeMilliseconds);
    std::fclose(status);
    return 0;
}
