/*
 * One list of alsa-lib function names drives both the table of pointers and the filling of it.
 * AlsaLibrary expands the list into a pointer member for each name, and OpenAlsaLibrary expands
 * the same list into a dlsym lookup for each, so a name cannot have a pointer without a lookup.
 * Callers then reach alsa-lib through the members, as in library.snd_mixer_open(...), and must
 * first have had true from OpenAlsaLibrary. After false the table may be partly filled, because a
 * failed lookup does not stop the ones after it.
 */
#pragma once

#include <alsa/asoundlib.h>

// The alsa-lib functions that the ALSA control calls, each with the type of alsa-lib's own
// declaration. alsa-lib is opened only when the run falls back to ALSA: a run that a sound server
// answers never loads it.
#define MASTERVOL_ALSA_FUNCTIONS(FUNCTION)                                                                     \
    FUNCTION(snd_mixer_open)                                                                                   \
    FUNCTION(snd_mixer_attach)                                                                                 \
    FUNCTION(snd_mixer_selem_register)                                                                         \
    FUNCTION(snd_mixer_load)                                                                                   \
    FUNCTION(snd_mixer_close)                                                                                  \
    FUNCTION(snd_mixer_get_hctl)                                                                               \
    FUNCTION(snd_mixer_first_elem)                                                                             \
    FUNCTION(snd_mixer_elem_next)                                                                              \
    FUNCTION(snd_mixer_selem_is_active)                                                                        \
    FUNCTION(snd_mixer_selem_get_name)                                                                         \
    FUNCTION(snd_mixer_selem_get_index)                                                                        \
    FUNCTION(snd_mixer_selem_has_playback_volume)                                                              \
    FUNCTION(snd_mixer_selem_has_playback_switch)                                                              \
    FUNCTION(snd_mixer_selem_has_playback_channel)                                                             \
    FUNCTION(snd_mixer_selem_get_playback_volume_range)                                                        \
    FUNCTION(snd_mixer_selem_get_playback_dB_range)                                                            \
    FUNCTION(snd_mixer_selem_ask_playback_vol_dB)                                                              \
    FUNCTION(snd_mixer_selem_get_playback_volume)                                                              \
    FUNCTION(snd_mixer_selem_get_playback_switch)                                                              \
    FUNCTION(snd_ctl_elem_id_malloc)                                                                           \
    FUNCTION(snd_ctl_elem_id_free)                                                                             \
    FUNCTION(snd_ctl_elem_id_set_interface)                                                                    \
    FUNCTION(snd_ctl_elem_id_set_name)                                                                         \
    FUNCTION(snd_ctl_elem_id_set_index)                                                                        \
    FUNCTION(snd_hctl_find_elem)                                                                               \
    FUNCTION(snd_ctl_elem_info_malloc)                                                                         \
    FUNCTION(snd_ctl_elem_info_free)                                                                           \
    FUNCTION(snd_hctl_elem_info)                                                                               \
    FUNCTION(snd_ctl_elem_info_get_count)                                                                      \
    FUNCTION(snd_ctl_elem_info_get_type)                                                                       \
    FUNCTION(snd_ctl_elem_info_get_min)                                                                        \
    FUNCTION(snd_ctl_elem_info_get_max)                                                                        \
    FUNCTION(snd_ctl_elem_value_malloc)                                                                        \
    FUNCTION(snd_ctl_elem_value_free)                                                                          \
    FUNCTION(snd_ctl_elem_value_set_integer)                                                                   \
    FUNCTION(snd_hctl_elem_write)

// Holds plain pointers and no library handle, so destroying or copying a table neither closes nor
// reopens alsa-lib. Each pointer is null until OpenAlsaLibrary fills it, and a call through it
// before then is undefined behaviour.
struct AlsaLibrary {
// decltype does not evaluate its operand, so naming the function here takes its type from the
// header without making the program need the symbol at link time. The `::` keeps the operand the
// global function although the member bears the same name: snd_mixer_close becomes
// `decltype(&::snd_mixer_close) snd_mixer_close = nullptr;`.
#define MASTERVOL_ALSA_POINTER(name) decltype(&::name) name = nullptr;
    // The macro ends each member with its own semicolon, so the entries in the list need no
    // separators. A name added to the list becomes a member here and also a condition of opening:
    // with a libasound.so.2 that lacks it, OpenAlsaLibrary returns false even if every other
    // function was found.
    MASTERVOL_ALSA_FUNCTIONS(MASTERVOL_ALSA_POINTER)
#undef MASTERVOL_ALSA_POINTER
};

// Opens libasound.so.2 and fills every function; false when the library or any function is missing.
bool OpenAlsaLibrary(AlsaLibrary& library);
