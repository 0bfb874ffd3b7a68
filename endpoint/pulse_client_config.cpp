/*
 * Decides whether a default server is configured by replaying the client configuration in order.
 * The first main file that exists is parsed, then the .conf files in its .d folder, and each parse
 * starts from the answer that the one before it left. One heap buffer serves all the files in
 * turn, so a text must be parsed before the next is read. Whatever cannot be read makes the final
 * answer true.
 */
#include "endpoint/pulse_client_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Plain buffers throughout: the program links no code that can throw.
namespace {

// Larger than any client configuration; a larger file counts as one that cannot be read.
constexpr std::size_t kLargestFile = 64 * 1024;

// Only kMissing lets the search for a main file go on; kUnreadable ends it, so that a file which
// exists but cannot be judged is not mistaken for an absent one.
enum class FileRead { kMissing, kRead, kUnreadable };

struct Text {
    char bytes[kLargestFile];
    std::size_t length = 0;
};

FileRead ReadFile(const char* path, Text& text) {
    // Never blocks: a FIFO or a device in the configuration's place is not read.
    const int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        return errno == ENOENT ? FileRead::kMissing : FileRead::kUnreadable;
    }
    struct stat found {};
    // The check is made on the open descriptor, so it holds for the very file that is read, even
    // if the path is replaced meanwhile.
    FileRead result = fstat(file, &found) == 0 && S_ISREG(found.st_mode) ? FileRead::kRead : FileRead::kUnreadable;
    // The buffer comes from malloc, which runs no member initializer, and still holds the previous
    // file's length when used again.
    text.length = 0;
    ssize_t length = 1;
    while (result == FileRead::kRead && length > 0) {
        length = read(file, text.bytes + text.length, sizeof text.bytes - text.length);
        // A file that fills the buffer is refused, so 65535 bytes is the most accepted. Stopping
        // there also keeps the next read from asking for 0 bytes, whose result of 0 would look
        // like the end of the file.
        if (length < 0 || (length > 0 && (text.length += static_cast<std::size_t>(length)) == sizeof text.bytes)) {
            result = FileRead::kUnreadable;
        }
    }
    close(file);
    return result;
}

const char* HomeFolder() {
    if (const char* home = std::getenv("HOME")) {
        return home;
    }
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

bool Joined(char (&path)[PATH_MAX], const char* folder, const char* name, const char* rest = "") {
    const int length = std::snprintf(path, sizeof path, "%s%s%s", folder, name, rest);
    // snprintf returns the length it needed without the terminator, so a result equal to the
    // buffer's size already means a path cut short.
    return length >= 0 && static_cast<std::size_t>(length) < sizeof path;
}

// The main file that libpulse reads, into `path` and `text`: what reading it gave, kMissing where none is.
FileRead ReadMainFile(char (&path)[PATH_MAX], Text& text) {
    const char* places[3][2] = {};
    if (const char* named = std::getenv("PULSE_CLIENTCONFIG")) {
        places[0][0] = named;
        places[0][1] = "";
    } else if (const char* folder = std::getenv("PULSE_CONFIG_PATH")) {
        places[0][0] = folder;
        places[0][1] = "/client.conf";
        places[1][0] = "/etc/pulse/client.conf";
        places[1][1] = "";
    } else {
        places[0][0] = HomeFolder();
        places[0][1] = "/.pulse/client.conf";
        places[1][0] = places[0][0];
        places[1][1] = "/.config/pulse/client.conf";
        places[2][0] = "/etc/pulse/client.conf";
        places[2][1] = "";
    }
    for (const auto& place : places) {
        // Unused rows stay null and end the list: a file named by PULSE_CLIENTCONFIG has no
        // fallback.
        if (place[0] == nullptr) {
            break;
        }
        if (!Joined(path, place[0], place[1])) {
            return FileRead::kUnreadable;
        }
        const FileRead read = ReadFile(path, text);
        if (read != FileRead::kMissing) {
            return read;
        }
    }
    return FileRead::kMissing;
}

int EndsInConf(const dirent* entry) {
    const std::size_t length = std::strlen(entry->d_name);
    return length > 5 && std::strcmp(entry->d_name + length - 5, ".conf") == 0;
}

}  // namespace

bool DefaultServerSetAfter(const char* text, std::size_t length, bool setBefore) {
    bool set = setBefore;
    const char* const end = text + length;
    for (const char* line = text; line < end;) {
        // The text has no terminating zero, so searches are bounded by length; a last line without
        // a newline ends at the text's end.
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        lineEnd = lineEnd == nullptr ? end : lineEnd;
        const char* content = line;
        while (content < lineEnd && *content != '#' && *content != ';') {
            ++content;
        }
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        const char* key = line;
        while (key < content && blank(*key)) {
            ++key;
        }
        const char* equals = static_cast<const char*>(std::memchr(key, '=', static_cast<std::size_t>(content - key)));
        if (equals != nullptr) {
            const char* keyEnd = equals;
            while (keyEnd > key && blank(keyEnd[-1])) {
                --keyEnd;
            }
            constexpr char kName[] = "default-server";
            if (keyEnd - key == sizeof kName - 1 && std::memcmp(key, kName, sizeof kName - 1) == 0) {
                const char* value = equals + 1;
                while (value < content && blank(*value)) {
                    ++value;
                }
                // Comments were cut off before this, so "default-server = # none" has an empty
                // value and unsets an earlier one.
                set = value < content;
            }
        }
        line = lineEnd + 1;
    }
    return set;
}

bool ClientConfigNamesAServer() {
    // On the heap: far larger than a stack frame should be.
    Text* text = static_cast<Text*>(std::malloc(sizeof(Text)));
    if (text == nullptr) {
        // Without memory nothing can be ruled out, so the answer is the same as for an unreadable
        // file.
        return true;
    }
    char path[PATH_MAX];
    char folder[PATH_MAX];
    const FileRead main = ReadMainFile(path, *text);
    bool named = main == FileRead::kUnreadable;
    bool unreadable = named || (main == FileRead::kRead && !Joined(folder, path, ".d"));
    if (main == FileRead::kRead && !unreadable) {
        named = DefaultServerSetAfter(text->bytes, text->length, false);
        dirent** entries = nullptr;
        // Sorted because the last default-server wins: 20-b.conf overrides 10-a.conf. Where the
        // folder is missing the count is -1, the loop does not run and the null list is harmless
        // to free.
        const int count = scandir(folder, &entries, EndsInConf, alphasort);
        for (int i = 0; i < count; ++i) {
            char file[PATH_MAX];
            const FileRead read =
                Joined(file, folder, "/", entries[i]->d_name) ? ReadFile(file, *text) : FileRead::kUnreadable;
            // A link to nothing (Debian's switch for autospawn, say) is passed over, as libpulse does.
            if (read == FileRead::kRead) {
                named = DefaultServerSetAfter(text->bytes, text->length, named);
            }
            // Noted without leaving the loop, since each remaining entry still has to be freed.
            unreadable = unreadable || read == FileRead::kUnreadable;
            std::free(entries[i]);
        }
        std::free(entries);
    }
    std::free(text);
    return named || unreadable;
}
