#include "endpoint/alsa_library.h"

#include <dlfcn.h>

namespace {

template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

bool OpenAlsaLibrary(AlsaLibrary& library) {
    // Left open to the process's end: the mixer's plugins hold on to it.
    void* handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return false;
    }
    bool found = true;
#define MASTERVOL_ALSA_FIND(name) found = Find(handle, #name, library.name) && found;
    MASTERVOL_ALSA_FUNCTIONS(MASTERVOL_ALSA_FIND)
#undef MASTERVOL_ALSA_FIND
    return found;
}
