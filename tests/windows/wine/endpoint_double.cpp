// A test double of the Core Audio endpoint server, loaded by COM in place of the real enumerator.
// It keeps the endpoint's level (as the float's bits) and mute state in a file between runs, makes one
// step fail when a fault plan asks, and logs every call it receives, in order, with its arguments and
// the caller's apartment. Files live in the folder that ENDPOINT_DOUBLE_FOLDER names:
//   state     "level=<8 hex digits> muted=<0|1>", read at load and written after every change
//   faults    lines "<Method> fail <HRESULT in hex>", "<Method> null" (success, no interface) or
//             "<Method> junk <HRESULT in hex>" (failure, a junk pointer left in the out-parameter) or
//             "<Method> succeed <HRESULT in hex>" (a read that does its work and returns that code) or
//             "<Method> hang" (a call that never returns, as when the audio service hangs); the
//             Release of one interface is the method "Release:<interface>"
//   calls.log one line per call, appended
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <objbase.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

enum class FaultKind { fail, null, junk, succeed, hang };

struct Fault {
    char method[64];
    FaultKind kind;
    HRESULT code;
};

// Everything the double knows, shared by its objects for the life of the process.
struct Session {
    char folder[MAX_PATH];
    Fault faults[8];
    int faultCount;
    DWORD levelBits;
    BOOL muted;
    LONG alive;  // objects not yet destroyed, the class factory included
    LONG locks;
};

Session session;

void AppendLine(const char* fileName, const char* text, bool truncate) {
    char path[MAX_PATH * 2];
    std::snprintf(path, sizeof path, "%s\\%s", session.folder, fileName);
    HANDLE file = CreateFileA(path, truncate ? GENERIC_WRITE : FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
}

const char* ApartmentName() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    if (FAILED(CoGetApartmentType(&type, &qualifier))) {
        return "none";
    }
    switch (type) {
        case APTTYPE_STA: return "STA";
        case APTTYPE_MAINSTA: return "MAINSTA";
        case APTTYPE_MTA: return "MTA";
        case APTTYPE_NA: return "NA";
        default: return "other";
    }
}

void Log(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::snprintf(line + length, sizeof line - length, " apt=%s", ApartmentName());
    AppendLine("calls.log", line, false);
}

bool ReadFileText(const char* fileName, char* text, DWORD size) {
    char path[MAX_PATH * 2];
    std::snprintf(path, sizeof path, "%s\\%s", session.folder, fileName);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD read = 0;
    ReadFile(file, text, size - 1, &read, nullptr);
    text[read] = '\0';
    CloseHandle(file);
    return true;
}

void LoadSession() {
    GetEnvironmentVariableA("ENDPOINT_DOUBLE_FOLDER", session.folder, sizeof session.folder);
    char text[1024];
    session.levelBits = 0x3F800000;  // 1.0, as a fresh endpoint
    if (ReadFileText("state", text, sizeof text)) {
        unsigned long bits = 0;
        int muted = 0;
        if (std::sscanf(text, "level=%lx muted=%d", &bits, &muted) == 2) {
            session.levelBits = static_cast<DWORD>(bits);
            session.muted = muted != 0 ? TRUE : FALSE;
        }
    }
    if (ReadFileText("faults", text, sizeof text)) {
        for (char* line = std::strtok(text, "\r\n"); line != nullptr && session.faultCount < 8;
             line = std::strtok(nullptr, "\r\n")) {
            Fault& fault = session.faults[session.faultCount];
            char kind[16] = {};
            unsigned long code = 0;
            const int fields = std::sscanf(line, "%63s %15s %lx", fault.method, kind, &code);
            if (fields >= 2) {
                fault.kind = std::strcmp(kind, "null") == 0      ? FaultKind::null
                             : std::strcmp(kind, "junk") == 0    ? FaultKind::junk
                             : std::strcmp(kind, "succeed") == 0 ? FaultKind::succeed
                             : std::strcmp(kind, "hang") == 0    ? FaultKind::hang
                                                                 : FaultKind::fail;
                fault.code = static_cast<HRESULT>(code);
                ++session.faultCount;
            }
        }
    }
}

void SaveState() {
    char text[64];
    std::snprintf(text, sizeof text, "level=%08lx muted=%d", static_cast<unsigned long>(session.levelBits),
                  session.muted ? 1 : 0);
    AppendLine("state", text, true);
}

// The method's planned fault, called once the call is logged; a call planned to hang never returns.
const Fault* FaultFor(const char* method) {
    for (int i = 0; i < session.faultCount; ++i) {
        if (std::strcmp(session.faults[i].method, method) == 0) {
            while (session.faults[i].kind == FaultKind::hang) {
                Sleep(INFINITE);
            }
            return &session.faults[i];
        }
    }
    return nullptr;
}

const char* IidName(REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown)) return "IUnknown";
    if (IsEqualIID(iid, IID_IClassFactory)) return "IClassFactory";
    if (IsEqualIID(iid, __uuidof(IMMDeviceEnumerator))) return "IMMDeviceEnumerator";
    if (IsEqualIID(iid, __uuidof(IMMDevice))) return "IMMDevice";
    if (IsEqualIID(iid, __uuidof(IAudioEndpointVolume))) return "IAudioEndpointVolume";
    return "other";
}

const char* NullOrSet(const void* pointer) { return pointer == nullptr ? "null" : "set"; }

float LevelOf(DWORD bits) {
    float level;
    std::memcpy(&level, &bits, sizeof level);
    return level;
}

// Calls the tool never makes: logged, so that a stray call shows, and refused.
HRESULT Unexpected(const char* method) {
    Log("%s", method);
    return E_NOTIMPL;
}

// IUnknown for one interface, with a logged reference count.
template <typename Interface>
class Counted : public Interface {
public:
    explicit Counted(const char* name) : name_(name) { InterlockedIncrement(&session.alive); }
    virtual ~Counted() { InterlockedDecrement(&session.alive); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        Log("QueryInterface %s iid=%s", name_, IidName(iid));
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        const LONG count = InterlockedIncrement(&references_);
        Log("AddRef %s left=%ld", name_, count);
        return static_cast<ULONG>(count);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = InterlockedDecrement(&references_);
        Log("Release %s left=%ld", name_, count);
        char method[64];
        std::snprintf(method, sizeof method, "Release:%s", name_);
        FaultFor(method);
        if (count == 0) {
            delete this;
        }
        return static_cast<ULONG>(count);
    }

private:
    const char* name_;
    LONG references_ = 1;
};

// A read as planned: it fails without writing, or writes and returns the planned code.
template <typename Value>
HRESULT Read(const char* method, Value* out, Value value) {
    Log("%s", method);
    const Fault* fault = FaultFor(method);
    if (fault == nullptr || fault->kind == FaultKind::succeed) {
        *out = value;
    }
    return fault == nullptr ? S_OK : fault->code;
}

class EndpointVolume final : public Counted<IAudioEndpointVolume> {
public:
    EndpointVolume() : Counted("IAudioEndpointVolume") {}

    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* level) override {
        return Read("GetMasterVolumeLevelScalar", level, LevelOf(session.levelBits));
    }
    HRESULT STDMETHODCALLTYPE GetMute(BOOL* muted) override { return Read("GetMute", muted, session.muted); }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level, LPCGUID context) override {
        DWORD bits;
        std::memcpy(&bits, &level, sizeof bits);
        Log("SetMasterVolumeLevelScalar level=%08lx context=%s", static_cast<unsigned long>(bits), NullOrSet(context));
        if (const Fault* fault = FaultFor("SetMasterVolumeLevelScalar")) {
            return fault->code;
        }
        // As the real endpoint: a level off the scale is refused and the state kept.
        if (!(level >= 0.0f && level <= 1.0f)) {
            return E_INVALIDARG;
        }
        session.levelBits = bits;
        SaveState();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override {
        Log("SetMute mute=%d context=%s", static_cast<int>(mute), NullOrSet(context));
        if (const Fault* fault = FaultFor("SetMute")) {
            return fault->code;
        }
        session.muted = mute != 0 ? TRUE : FALSE;
        SaveState();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback*) override { return Unexpected("RegisterControlChangeNotify"); }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback*) override { return Unexpected("UnregisterControlChangeNotify"); }
    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT*) override { return Unexpected("GetChannelCount"); }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float, LPCGUID) override { return Unexpected("SetMasterVolumeLevel"); }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float*) override { return Unexpected("GetMasterVolumeLevel"); }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, float, LPCGUID) override { return Unexpected("SetChannelVolumeLevel"); }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, float, LPCGUID) override { return Unexpected("SetChannelVolumeLevelScalar"); }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, float*) override { return Unexpected("GetChannelVolumeLevel"); }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT, float*) override { return Unexpected("GetChannelVolumeLevelScalar"); }
    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return Unexpected("GetVolumeStepInfo"); }
    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return Unexpected("VolumeStepUp"); }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return Unexpected("VolumeStepDown"); }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return Unexpected("QueryHardwareSupport"); }
    HRESULT STDMETHODCALLTYPE GetVolumeRange(float*, float*, float*) override { return Unexpected("GetVolumeRange"); }
};

// Never mapped: a call or Release through it ends the process with an access violation.
constexpr UINT_PTR kJunkPointer = 0xBAADF00D;

// The result of a step that the fault plan may change: fail with a code (leaving null or junk behind),
// or succeed with no interface.
template <typename Object, typename Out>
HRESULT Hand(const char* method, Out** out) {
    if (const Fault* fault = FaultFor(method)) {
        *out = fault->kind == FaultKind::junk ? reinterpret_cast<Out*>(kJunkPointer) : nullptr;
        return fault->kind == FaultKind::null ? S_OK : fault->code;
    }
    *out = new Object();
    return S_OK;
}

class Device final : public Counted<IMMDevice> {
public:
    Device() : Counted("IMMDevice") {}

    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* parameters, void** out) override {
        Log("Activate iid=%s clsctx=%lu params=%s", IidName(iid), static_cast<unsigned long>(context),
            NullOrSet(parameters));
        if (!IsEqualIID(iid, __uuidof(IAudioEndpointVolume))) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return Hand<EndpointVolume>("Activate", reinterpret_cast<IAudioEndpointVolume**>(out));
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return Unexpected("OpenPropertyStore"); }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return Unexpected("GetId"); }
    HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return Unexpected("GetState"); }
};

class Enumerator final : public Counted<IMMDeviceEnumerator> {
public:
    Enumerator() : Counted("IMMDeviceEnumerator") {}

    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
        Log("GetDefaultAudioEndpoint flow=%d role=%d", static_cast<int>(flow), static_cast<int>(role));
        return Hand<Device>("GetDefaultAudioEndpoint", out);
    }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return Unexpected("EnumAudioEndpoints"); }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return Unexpected("GetDevice"); }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override { return Unexpected("RegisterEndpointNotificationCallback"); }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override { return Unexpected("UnregisterEndpointNotificationCallback"); }
};

class Factory final : public Counted<IClassFactory> {
public:
    Factory() : Counted("IClassFactory") {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        Log("CreateInstance outer=%s iid=%s", NullOrSet(outer), IidName(iid));
        if (!IsEqualIID(iid, __uuidof(IMMDeviceEnumerator))) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return Hand<Enumerator>("CreateInstance", reinterpret_cast<IMMDeviceEnumerator**>(out));
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        Log("LockServer lock=%d", static_cast<int>(lock));
        lock ? InterlockedIncrement(&session.locks) : InterlockedDecrement(&session.locks);
        return S_OK;
    }
};

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    Log("DllGetClassObject iid=%s", IidName(iid));
    static constexpr CLSID kEnumeratorClass = {
        0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
    if (!IsEqualCLSID(clsid, kEnumeratorClass)) {
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    Factory* factory = new Factory();
    const HRESULT result = factory->QueryInterface(iid, out);
    factory->Release();
    return result;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    Log("DllCanUnloadNow alive=%ld", session.alive);
    return session.alive == 0 && session.locks == 0 ? S_OK : S_FALSE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        LoadSession();
    } else if (reason == DLL_PROCESS_DETACH) {
        // A null `reserved` means FreeLibrary: COM let the server go. Otherwise the process is ending.
        char line[128];
        std::snprintf(line, sizeof line, "Unload alive=%ld by=%s", session.alive,
                      reserved == nullptr ? "FreeLibrary" : "ProcessExit");
        AppendLine("calls.log", line, false);
    }
    return TRUE;
}
