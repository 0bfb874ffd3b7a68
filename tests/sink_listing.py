"""A server's sinks as pactl's JSON listing gives them (`pactl --format=json list sinks`), which no
locale translates: read here alone, for the Python tests (through sound_server.py) and the shell tests.
As a program: reads lines of a sink's name and then its server's listing on one line, and prints
"SINK CHANNEL... muted|unmuted" (or "SINK missing") for each, several servers in one start; it imports
json alone, as a shell test starts it for every set-up."""
import json
import sys


def listed_sink_state(listing, name):
    """(raw channel volumes, muted) of the sink named `name` in the listing."""
    for sink in json.loads(listing):
        if sink["name"] == name:
            return [channel["value"] for channel in sink["volume"].values()], sink["mute"]
    raise LookupError("no sink named " + name)


def printed(state):
    """ "CHANNEL... muted|unmuted", as the shell tests read a sink's state."""
    channels, muted = state
    return " ".join([str(channel) for channel in channels] + ["muted" if muted else "unmuted"])


if __name__ == "__main__":
    lines = sys.stdin.read().splitlines()
    for name, listing in zip(lines[::2], lines[1::2]):
        try:
            print(name, printed(listed_sink_state(listing, name)))
        except LookupError:
            print(name, "missing")
