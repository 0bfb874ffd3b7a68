#pragma once

#include <cstddef>

// Whether the client configuration that libpulse reads names a server (default-server), as libpulse
// finds it: PULSE_CLIENTCONFIG alone where set; or else the user's client.conf (in PULSE_CONFIG_PATH
// where set, or else ~/.pulse, then ~/.config/pulse), or else /etc/pulse/client.conf; then the .d folder
// beside the one found. A file there that cannot be read as a plain file counts as naming one.
bool ClientConfigNamesAServer();

// Whether a default server is set after a client configuration's text, given whether one was before:
// the last `default-server` counts, and an empty value unsets it; `#` and `;` begin comments.
bool DefaultServerSetAfter(const char* text, std::size_t length, bool setBefore);
