#include "endpoint/alsa_library.h"

#include <dlfcn.h>

// The dlopen metadata that packaging tools read (an ELF note of type NT_FDO_DLOPEN_METADATA, owner "FDO"),
// since no DT_NEEDED entry names alsa-lib. "required": the packages depend on it.
asm(R"(
    .pushsection .note.dlopen, "a", @note
    .balign 4
    .long 2f - 1f
    .long 4f - 3f
    .long 0x407c0c0a
1:  .asciz "FDO"
2:  .balign 4
3:  .asciz "[{\"feature\":\"alsa\",\"description\":\"ALSA's mixer, where no sound server runs\",\"priority\":\"required\",\"soname\":[\"libasound.so.2\"]}]"
4:  .balign 4
    .popsection
)");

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
