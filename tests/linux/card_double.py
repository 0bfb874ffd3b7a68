"""A sound card's mixer for the ALSA tests and the bench: the card double (alsa/card_double.cpp, an
ALSA external control plugin) with its state file, and a client environment whose ALSA default control
device is the double and which has no sound server to find (a private, empty runtime folder).
For the shell tests: card_double.py asoundrc LIBRARY STATE prints the .asoundrc that makes the double
ALSA's default, STATE being its state file's path in quotes or an ALSA expression that gives it."""
import os
import sys

from sound_server import client_environment

# A laptop's HD-Audio codec as its driver lays out the mixer: the card for every test and the bench that
# any ordinary card will do for.
LAPTOP = ("volume Master 0 87 scale:-6525:75 : 60 60\nswitch Master : 1 1\n"
          "volume Headphone 0 87 scale:-6525:75 : 87 87\nswitch Headphone : 1 1\n"
          "volume PCM 0 255 scale:-5100:20 : 255 255\n")


def asoundrc(library, definition):
    """An ALSA configuration that knows the double's library, then `definition`."""
    return 'ctl_type.mastervol_double { lib "%s" }\n' % library + definition


def default_device(state, settings=""):
    """ALSA's default control device as the double whose state is `state` (quoted, or an expression),
    with the double's settings given (a card that answers late or hangs)."""
    return "ctl.!default { type mastervol_double state %s %s }\n" % (state, settings)


class CardDouble:
    """The double's state file, and a client environment whose ALSA default is the double."""

    def __init__(self, folder, library, state):
        self.library = library
        self.path = os.path.join(folder, "state")
        self.write(state)
        self.env = client_environment(folder)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.use(self.definition())

    def definition(self, settings=""):
        """ALSA's default control device as this double, with its settings given."""
        return default_device('"%s"' % self.path, settings)

    def use(self, definition):
        with open(os.path.join(self.env["HOME"], ".asoundrc"), "w") as configuration:
            configuration.write(asoundrc(self.library, definition))

    def write(self, state):
        with open(self.path, "w") as file:
            file.write(state)

    def read(self):
        with open(self.path) as file:
            return file.read()

    def values(self, kind, name):
        for line in self.read().splitlines():
            fields = line.split()
            if fields[:2] == [kind, name]:
                return [int(value) for value in fields[fields.index(":") + 1:]]
        return None

    def set_values(self, kind, name, values):
        lines = []
        for line in self.read().splitlines():
            fields = line.split()
            if fields[:2] == [kind, name]:
                line = " ".join(fields[:fields.index(":") + 1] + [str(value) for value in values])
            lines.append(line)
        self.write("\n".join(lines) + "\n")


if __name__ == "__main__" and sys.argv[1:2] == ["asoundrc"]:
    sys.stdout.write(asoundrc(sys.argv[2], default_device(sys.argv[3])))
