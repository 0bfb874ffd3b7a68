"""A fake X display on a loopback port, for the tests: either one that accepts connections and never
answers (as an X forwarding whose far end hangs), or one that answers the connection set-up and the
property requests of its root window, publishing the properties given (as PulseAudio's X11 publishing
module does with PULSE_SERVER). `with FakeXDisplay(properties) as display:` display.name is its DISPLAY."""
import socket
import struct
import threading

from requirements import missing

SCREEN_ROOT = 0x100
INTERN_ATOM, GET_PROPERTY = 16, 20
ATOM_STRING = 31


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def setup_reply():
    vendor = pad(b"mastervol tests")
    pixmap_format = struct.pack("<BBB5x", 1, 1, 32)
    screen = struct.pack("<IIIIIHHHHHHIBBBB", SCREEN_ROOT, 0, 0, 0, 0, 640, 480, 170, 130, 1, 1, 0x21, 0, 0, 24, 0)
    body = struct.pack("<IIIIHHBBBBBBBB4x", 0, 0x200000, 0x1FFFFF, 0, len(b"mastervol tests"), 0xFFFF, 1, 1,
                       0, 0, 32, 32, 8, 255) + vendor + pixmap_format + screen
    return struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body


class FakeXDisplay:
    def __init__(self, properties=None):
        """properties: {name: text} to publish; None for a display that never answers."""
        self.properties = properties

    def __enter__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        port = self.listener.getsockname()[1]
        # An X display n listens on the port 6000 + n; a free port above 6000 is taken from the system.
        while port <= 6000:
            self.listener.close()
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.bind(("127.0.0.1", 0))
            port = self.listener.getsockname()[1]
        self.name = "127.0.0.1:%d" % (port - 6000)
        self.listener.listen(8)
        # Clients reach it over the loopback interface, which may be down.
        try:
            socket.create_connection(("127.0.0.1", port), timeout=5).close()
        except OSError as error:
            self.listener.close()
            missing("the loopback interface, which the fake X display listens on (%s)" % error)
        self.connections = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exception):
        self.listener.close()
        for connection in self.connections:
            connection.close()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)
            if self.properties is not None:
                threading.Thread(target=self._answer, args=(connection,), daemon=True).start()

    def _read(self, connection, size):
        data = b""
        while len(data) < size:
            chunk = connection.recv(size - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def _answer(self, connection):
        try:
            header = self._read(connection, 12)
            if header[:1] != b"l":
                return  # only little-endian clients, as every client on this machine is
            name_length, data_length = struct.unpack_from("<HH", header, 6)
            self._read(connection, len(pad(b"\0" * name_length)) + len(pad(b"\0" * data_length)))
            connection.sendall(setup_reply())
            atoms, sequence = {}, 0
            while True:
                request = self._read(connection, 4)
                opcode, length = request[0], struct.unpack_from("<H", request, 2)[0]
                body = self._read(connection, length * 4 - 4)
                sequence = (sequence + 1) & 0xFFFF
                if opcode == INTERN_ATOM:
                    size = struct.unpack_from("<H", body, 0)[0]
                    name = body[4:4 + size].decode()
                    atom = atoms.setdefault(name, 0x200 + len(atoms))
                    connection.sendall(struct.pack("<BxHII20x", 1, sequence, 0, atom))
                elif opcode == GET_PROPERTY:
                    atom = struct.unpack_from("<I", body, 4)[0]
                    names = {number: name for name, number in atoms.items()}
                    value = self.properties.get(names.get(atom), "").encode()
                    kind, fmt = (ATOM_STRING, 8) if value else (0, 0)
                    connection.sendall(struct.pack("<BBHIIII12x", 1, fmt, sequence, len(pad(value)) // 4, kind, 0,
                                                   len(value)) + pad(value))
                else:
                    # Any other request: an error (BadRequest), so that the client never waits on it.
                    connection.sendall(struct.pack("<BBHIHB21x", 0, 1, sequence, 0, 0, opcode))
        except (EOFError, OSError):
            pass


if __name__ == "__main__":
    # For the shell tests: `fake_x_display.py serve FILE [PULSE_SERVER]` writes the display's name to FILE
    # and serves, publishing PULSE_SERVER where given, until it is ended.
    import signal
    import sys
    with FakeXDisplay({"PULSE_SERVER": sys.argv[3]} if len(sys.argv) > 3 else {}) as display:
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        with open(sys.argv[2], "w") as named:
            named.write(display.name)
        signal.pause()
