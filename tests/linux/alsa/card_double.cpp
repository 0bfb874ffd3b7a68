// A sound card's mixer controls for the tests, as an ALSA external control plugin: ctl type
// mastervol_double, whose "state" names a text file that every open reads and every write rewrites.
// A line is a control:
//   volume NAME MINIMUM MAXIMUM DB : VALUE...     "NAME Playback Volume", one value a channel; DB is
//                                                 none, scale:MIN:STEP, scale-mute:MIN:STEP,
//                                                 minmax:MIN:MAX, minmax-mute:MIN:MAX (0.01 dB), or
//                                                 range:LOW-HIGH=MIN:STEP,... (a dB scale for each span
//                                                 of raw values, as drivers' range tables give them)
//   switch NAME : VALUE...                        "NAME Playback Switch", 0 or 1 a channel
// A NAME that begins with "=" is the control's whole name, as softvol names its "Master", with "_" for a
// blank ("=Master_Volume"); ",INDEX" after a NAME gives the control that index ("Headphone,1"). A kind with
// "inactive-" before it ("inactive-volume") is a control that the driver has switched off, as a jack does.
// A card that answers late or hangs: "open_delay_ms" delays every open, "stall_write" N makes the
// Nth write of a process never return, and "stall_close" 1 makes its close never return.
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The flag of a dB scale whose minimum mutes (the kernel's TLV_DB_SCALE_MUTE).
constexpr unsigned int kScaleMinimumMutes = 0x10000;

struct Control {
    bool isVolume = false;
    bool inactive = false;
    // As written in the state file.
    std::string name;
    long minimum = 0;
    long maximum = 1;
    std::string decibels = "none";
    std::vector<long> values;
};

struct Card {
    snd_ctl_ext_t ext{};
    std::string statePath;
    std::vector<Control> controls;
    long stallWrite = 0;
    long writes = 0;
    bool stallClose = false;
};

Card& CardOf(snd_ctl_ext_t* ext) { return *static_cast<Card*>(ext->private_data); }

bool Load(Card& card) {
    std::ifstream state(card.statePath);
    if (!state) {
        return false;
    }
    std::string line;
    while (std::getline(state, line)) {
        std::istringstream fields(line);
        Control control;
        std::string kind;
        std::string separator;
        if (!(fields >> kind >> control.name)) {
            continue;
        }
        control.inactive = kind.starts_with("inactive-");
        control.isVolume = kind == (control.inactive ? "inactive-volume" : "volume");
        if (control.isVolume && !(fields >> control.minimum >> control.maximum >> control.decibels)) {
            return false;
        }
        if (!(fields >> separator) || separator != ":") {
            return false;
        }
        for (long value = 0; fields >> value;) {
            control.values.push_back(value);
        }
        card.controls.push_back(control);
    }
    return true;
}

void Save(const Card& card) {
    const std::string fresh = card.statePath + ".new";
    {
        std::ofstream state(fresh);
        for (const Control& control : card.controls) {
            state << (control.inactive ? "inactive-" : "") << (control.isVolume ? "volume " : "switch ")
                  << control.name;
            if (control.isVolume) {
                state << ' ' << control.minimum << ' ' << control.maximum << ' ' << control.decibels;
            }
            state << " :";
            for (long value : control.values) {
                state << ' ' << value;
            }
            state << '\n';
        }
    }
    std::rename(fresh.c_str(), card.statePath.c_str());
}

std::string ElementName(const Control& control) {
    std::string name = control.name.substr(0, control.name.find(','));
    if (!name.starts_with('=')) {
        return name + (control.isVolume ? " Playback Volume" : " Playback Switch");
    }
    name.erase(0, 1);
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

unsigned int ElementIndex(const Control& control) {
    const std::size_t comma = control.name.find(',');
    return comma == std::string::npos ? 0 : static_cast<unsigned int>(std::stoul(control.name.substr(comma + 1)));
}

[[noreturn]] void Stall() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

void Close(snd_ctl_ext_t* ext) {
    Card* card = &CardOf(ext);
    if (card->stallClose) {
        Stall();
    }
    close(ext->poll_fd);
    delete card;
}

int Count(snd_ctl_ext_t* ext) { return static_cast<int>(CardOf(ext).controls.size()); }

int List(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id) {
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    const Control& control = CardOf(ext).controls.at(offset);
    snd_ctl_elem_id_set_name(id, ElementName(control).c_str());
    snd_ctl_elem_id_set_index(id, ElementIndex(control));
    return 0;
}

snd_ctl_ext_key_t Find(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
    const Card& card = CardOf(ext);
    for (std::size_t key = 0; key < card.controls.size(); ++key) {
        if (ElementName(card.controls[key]) == snd_ctl_elem_id_get_name(id) &&
            ElementIndex(card.controls[key]) == snd_ctl_elem_id_get_index(id)) {
            return key;
        }
    }
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int Attribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* access, unsigned int* count) {
    const Control& control = CardOf(ext).controls.at(key);
    *type = control.isVolume ? SND_CTL_ELEM_TYPE_INTEGER : SND_CTL_ELEM_TYPE_BOOLEAN;
    *access = SND_CTL_EXT_ACCESS_READWRITE | (control.inactive ? SND_CTL_EXT_ACCESS_INACTIVE : 0);
    if (control.decibels != "none") {
        *access |= SND_CTL_EXT_ACCESS_TLV_READ | SND_CTL_EXT_ACCESS_TLV_CALLBACK;
    }
    *count = static_cast<unsigned int>(control.values.size());
    return 0;
}

int IntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* minimum, long* maximum, long* step) {
    const Control& control = CardOf(ext).controls.at(key);
    *minimum = control.minimum;
    *maximum = control.maximum;
    *step = 0;
    return 0;
}

int Read(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* values) {
    const Control& control = CardOf(ext).controls.at(key);
    for (std::size_t channel = 0; channel < control.values.size(); ++channel) {
        values[channel] = control.values[channel];
    }
    return 0;
}

int Write(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* values) {
    Card& card = CardOf(ext);
    if (++card.writes == card.stallWrite) {
        Stall();
    }
    Control& control = card.controls.at(key);
    bool changed = false;
    for (std::size_t channel = 0; channel < control.values.size(); ++channel) {
        if (values[channel] < control.minimum || values[channel] > control.maximum) {
            return -EINVAL;
        }
        changed = changed || control.values[channel] != values[channel];
        control.values[channel] = values[channel];
    }
    Save(card);
    return changed ? 1 : 0;
}

// One dB item of four words: a scale (minimum and step, the mute flag in the step's word) or a min-max.
void WriteDecibelItem(const std::string& kind, long first, long second, unsigned int* item) {
    const bool mutes = kind.ends_with("-mute");
    if (kind.starts_with("scale") || kind == "range") {
        item[0] = SND_CTL_TLVT_DB_SCALE;
        item[3] = static_cast<unsigned int>(second) | (mutes ? kScaleMinimumMutes : 0);
    } else {
        item[0] = mutes ? SND_CTL_TLVT_DB_MINMAX_MUTE : SND_CTL_TLVT_DB_MINMAX;
        item[3] = static_cast<unsigned int>(second);
    }
    item[1] = 2 * sizeof(unsigned int);
    item[2] = static_cast<unsigned int>(first);
}

int Tlv(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int operation, unsigned int, unsigned int* tlv, unsigned int size) {
    const Control& control = CardOf(ext).controls.at(key);
    if (operation != 0) {
        return -ENXIO;
    }
    std::string kind;
    std::istringstream fields(control.decibels);
    std::getline(fields, kind, ':');
    char separator = 0;
    if (kind != "range") {
        if (size < 4 * sizeof(unsigned int)) {
            return -ENXIO;
        }
        long first = 0;
        long second = 0;
        fields >> first >> separator >> second;
        WriteDecibelItem(kind, first, second, tlv);
        return 0;
    }
    // SND_CTL_TLVT_DB_RANGE: (low, high, item) for each span.
    unsigned int words = 2;
    for (long low = 0, high = 0, minimum = 0, step = 0;
         fields >> low >> separator >> high >> separator >> minimum >> separator >> step;) {
        if ((words + 6) * sizeof(unsigned int) > size) {
            return -ENXIO;
        }
        tlv[words] = static_cast<unsigned int>(low);
        tlv[words + 1] = static_cast<unsigned int>(high);
        WriteDecibelItem(kind, minimum, step, tlv + words + 2);
        words += 6;
        fields >> separator;
    }
    tlv[0] = SND_CTL_TLVT_DB_RANGE;
    tlv[1] = (words - 2) * sizeof(unsigned int);
    return 0;
}

void Subscribe(snd_ctl_ext_t*, int) {}

int ReadEvent(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned int*) { return -EAGAIN; }

const snd_ctl_ext_callback_t kCallbacks = [] {
    snd_ctl_ext_callback_t callbacks{};
    callbacks.close = Close;
    callbacks.elem_count = Count;
    callbacks.elem_list = List;
    callbacks.find_elem = Find;
    callbacks.get_attribute = Attribute;
    callbacks.get_integer_info = IntegerInfo;
    callbacks.read_integer = Read;
    callbacks.write_integer = Write;
    callbacks.subscribe_events = Subscribe;
    callbacks.read_event = ReadEvent;
    return callbacks;
}();

}  // namespace

extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(mastervol_double) {
    (void)root;
    auto* card = new Card;
    snd_config_iterator_t next;
    snd_config_iterator_t entry;
    snd_config_for_each(entry, next, conf) {
        snd_config_t* setting = snd_config_iterator_entry(entry);
        const char* id = nullptr;
        const char* text = nullptr;
        long number = 0;
        if (snd_config_get_id(setting, &id) != 0) {
            continue;
        }
        const std::string settingName = id;
        if (settingName == "state" && snd_config_get_string(setting, &text) == 0) {
            card->statePath = text;
        } else if (settingName == "open_delay_ms" && snd_config_get_integer(setting, &number) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(number));
        } else if (settingName == "stall_write" && snd_config_get_integer(setting, &number) == 0) {
            card->stallWrite = number;
        } else if (settingName == "stall_close" && snd_config_get_integer(setting, &number) == 0) {
            card->stallClose = number != 0;
        }
    }
    if (card->statePath.empty() || !Load(*card)) {
        delete card;
        return -ENODEV;
    }
    snd_ctl_ext_t& ext = card->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = 0;
    std::snprintf(ext.id, sizeof ext.id, "Double");
    std::snprintf(ext.driver, sizeof ext.driver, "mastervol");
    std::snprintf(ext.name, sizeof ext.name, "Card double");
    std::snprintf(ext.longname, sizeof ext.longname, "mastervol's card double");
    std::snprintf(ext.mixername, sizeof ext.mixername, "mastervol double");
    // Never ready: the double sends no events.
    ext.poll_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ext.callback = &kCallbacks;
    ext.private_data = card;
    ext.tlv.c = Tlv;
    const int result = snd_ctl_ext_create(&ext, name, mode);
    if (result < 0) {
        close(ext.poll_fd);
        delete card;
        return result;
    }
    *handlep = ext.handle;
    return 0;
}

extern "C" {
SND_CTL_PLUGIN_SYMBOL(mastervol_double)
}
