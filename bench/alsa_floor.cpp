// The floor that alsa-lib sets for a client of the tool's kind where no sound server runs: load
// alsa-lib, open the simple mixer on the default control device, read the first playback volume, close.
#include <alsa/asoundlib.h>

int main() {
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0 || snd_mixer_attach(mixer, "default") < 0 ||
        snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
        return 1;
    }
    long raw = 0;
    for (snd_mixer_elem_t* element = snd_mixer_first_elem(mixer); element != nullptr;
         element = snd_mixer_elem_next(element)) {
        if (snd_mixer_selem_has_playback_volume(element)) {
            snd_mixer_selem_get_playback_volume(element, SND_MIXER_SCHN_FRONT_LEFT, &raw);
            break;
        }
    }
    snd_mixer_close(mixer);
    return raw >= 0 ? 0 : 1;
}
