#include "endpoint/core_audio_endpoint_volume.h"

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <objbase.h>

#include "endpoint/core_audio_level.h"

namespace {

// Kept in the program, so that no uuid library is linked.
constexpr CLSID kClsidMMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr IID kIidIMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr IID kIidIAudioEndpointVolume = {
    0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};

// A step that reports success but hands back no interface has failed all the same. Called only
// after the step, so that it sees the pointer that the step filled.
HRESULT StepOutcome(HRESULT result, const void* obtained) {
    if (FAILED(result)) {
        return result;
    }
    return obtained == nullptr ? E_POINTER : S_OK;
}

}  // namespace

ControlStatus CoreAudioEndpointVolumeControl::Open() {
    // Whatever this returns, Close makes the one balancing CoUninitialize.
    CoInitialize(nullptr);

    IMMDeviceEnumerator* enumerator = nullptr;
    HRESULT result = CoCreateInstance(kClsidMMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                      kIidIMMDeviceEnumerator, reinterpret_cast<void**>(&enumerator));
    result = StepOutcome(result, enumerator);
    if (FAILED(result)) {
        return result;
    }

    IMMDevice* device = nullptr;
    result = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    result = StepOutcome(result, device);
    enumerator->Release();
    enumerator = nullptr;
    if (FAILED(result)) {
        return result;
    }

    IAudioEndpointVolume* endpointVolume = nullptr;
    result = device->Activate(kIidIAudioEndpointVolume, CLSCTX_INPROC_SERVER, nullptr,
                              reinterpret_cast<void**>(&endpointVolume));
    result = StepOutcome(result, endpointVolume);
    device->Release();
    device = nullptr;
    if (FAILED(result)) {
        return result;
    }
    endpointVolume_ = endpointVolume;
    return S_OK;
}

StateReading CoreAudioEndpointVolumeControl::ReadState() {
    // Called only after Open succeeded, which leaves the volume control set. Level first, then mute;
    // a failing read ends the reading. Success codes other than S_OK count as success.
    float levelScalar = 0.0f;
    HRESULT result = endpointVolume_->GetMasterVolumeLevelScalar(&levelScalar);
    BOOL muted = FALSE;
    if (SUCCEEDED(result)) {
        result = endpointVolume_->GetMute(&muted);
    }
    return {FAILED(result) ? result : S_OK, StateFromCoreAudio(levelScalar, muted)};
}

void CoreAudioEndpointVolumeControl::ApplyLevel(std::int32_t levelPercent) {
    if (endpointVolume_ != nullptr) {
        endpointVolume_->SetMasterVolumeLevelScalar(LevelScalarFromPercent(levelPercent), nullptr);
    }
}

void CoreAudioEndpointVolumeControl::ApplyMute(bool mute) {
    if (endpointVolume_ != nullptr) {
        endpointVolume_->SetMute(mute ? TRUE : FALSE, nullptr);
    }
}

void CoreAudioEndpointVolumeControl::Close() {
    if (endpointVolume_ != nullptr) {
        endpointVolume_->Release();
        endpointVolume_ = nullptr;
    }
    CoUninitialize();
}
