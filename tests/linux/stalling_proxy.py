"""A misbehaving sound server: a proxy on a Unix socket between the tool and a real server that reads
the pulse protocol's frames and, at a chosen point of the conversation, stalls (forwards nothing more,
keeps the connection open) or hangs up (closes both sides).

A point is given as how many of the client's frames reach the server and how many of the server's
frames reach the client; the first frame past either count stalls or ends the conversation there.
Actions run as a chosen frame passes: pausing the server for a while (a busy machine), or moving the
clock of a program that runs with the test clock preloaded."""
import collections
import functools
import os
import selectors
import shutil
import signal
import socket
import struct
import threading
import time

DESCRIPTOR = struct.Struct(">5I")  # length, channel, offset high, offset low, flags
CONTROL_CHANNEL = 0xFFFFFFFF

Point = collections.namedtuple("Point", "name client_frames server_frames")

# The conversation of one full run: authentication, client name, the default sink's info, then the
# level and the mute requests sent together.
POINTS = [
    Point("before the authentication reply", 1, 0),
    Point("after the authentication reply", 1, 1),
    Point("after the client name", 2, 2),
    Point("after the sink's info", 3, 3),
    Point("between the level and the mute requests", 4, 3),
    Point("after both", 5, 3),
]


# Runs `do(run_age)` as the `number`th frame (from 1) of `side` ("client" or "server") passes, before it
# goes on; `run_age()` is how long ago the client was launched, in seconds.
Action = collections.namedtuple("Action", "side number do")


def pause_for(pids, seconds):
    """Stops the processes, and lets them go on that many seconds later."""
    for pid in pids:
        os.kill(pid, signal.SIGSTOP)
    timer = threading.Timer(seconds, resume_processes, [pids])
    timer.daemon = True
    timer.start()


def pause_processes(pids, seconds):
    """An action's `do`: stops the processes, and lets them go on that many seconds later."""
    return lambda run_age: pause_for(pids, seconds)


def pause_processes_until(pids, seconds):
    """An action's `do`: stops the processes, and lets them go on when the client's run is that many
    seconds old, so that however long the client took to start, its bound is met at a known time."""
    return lambda run_age: pause_for(pids, max(0.0, seconds - run_age()))


def resume_processes(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            pass  # the server has been stopped meanwhile


def move_clock(path, seconds, frozen=False):
    """An action's `do`: the test clock of a program run with MASTERVOL_TEST_CLOCK=path reads `seconds`
    after the process's launch from now on, running or frozen there."""
    def move(run_age):
        with open(path + ".new", "w") as clock:
            clock.write("%r%s\n" % (seconds, " frozen" if frozen else ""))
        os.rename(path + ".new", path)
    return move


def run_age(pid):
    """How long ago the process was launched: the kernel records the launch in clock ticks since boot,
    field 22 of /proc/PID/stat."""
    with open("/proc/%d/stat" % pid) as stat:
        # The command name may hold blanks and parentheses: the fields are counted from its closing one.
        start_ticks = int(stat.read().rpartition(")")[2].split()[19])
    return time.clock_gettime(time.CLOCK_BOOTTIME) - start_ticks / os.sysconf("SC_CLK_TCK")


def peer_pid(client):
    """The process at the other end of a Unix socket, as it was when it connected."""
    return struct.unpack("3i", client.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))[0]


def frames(buffer):
    """Splits whole frames off the front of a bytearray; returns them, leaving the rest."""
    whole = []
    while len(buffer) >= DESCRIPTOR.size:
        length = DESCRIPTOR.unpack_from(buffer)[0]
        end = DESCRIPTOR.size + length
        if len(buffer) < end:
            break
        whole.append(bytes(buffer[:end]))
        del buffer[:end]
    return whole


def command_of(frame):
    """The command number of a control frame (its first tagstruct value), or None."""
    length, channel = DESCRIPTOR.unpack_from(frame)[:2]
    if channel != CONTROL_CHANNEL or length < 5 or frame[DESCRIPTOR.size] != ord("L"):
        return None
    return struct.unpack_from(">I", frame, DESCRIPTOR.size + 1)[0]


class StallingProxy:
    """`with StallingProxy(folder, upstream_path, point, hang_up) as proxy:` listens in a runtime folder of
    its own, proxy.runtime, where a client finds it as XDG_RUNTIME_DIR. `actions` run as their frames
    pass."""

    def __init__(self, folder, upstream, point, hang_up=False, actions=()):
        self.runtime = os.path.join(folder, "proxy-runtime")
        self.path = os.path.join(self.runtime, "pulse", "native")
        self.upstream, self.point, self.hang_up = upstream, point, hang_up
        self.actions = {(action.side, action.number): action.do for action in actions}
        self.log = []  # ("client" or "server", command number, forwarded)
        self.stop = threading.Event()

    def __enter__(self):
        os.makedirs(os.path.dirname(self.path), mode=0o700)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(4)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exception):
        self.stop.set()
        self.thread.join(timeout=10)
        self.listener.close()
        shutil.rmtree(self.runtime)

    def _serve(self):
        selector = selectors.DefaultSelector()
        selector.register(self.listener, selectors.EVENT_READ)
        pairs = []
        while not self.stop.is_set():
            for key, _ in selector.select(timeout=0.05):
                if key.fileobj is self.listener:
                    client, _ = self.listener.accept()
                    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    server.connect(self.upstream)
                    conversation = {"client": (client, server, bytearray(), 0), "server": (server, client, bytearray(), 0),
                                    "client_pid": peer_pid(client)}
                    pairs.append((client, server))
                    selector.register(client, selectors.EVENT_READ, ("client", conversation))
                    selector.register(server, selectors.EVENT_READ, ("server", conversation))
                else:
                    side, conversation = key.data
                    if not self._relay(selector, side, conversation):
                        for end in conversation["client"][:2]:
                            if end.fileno() >= 0:
                                selector.unregister(end)
                                end.close()
        for client, server in pairs:
            client.close()
            server.close()
        selector.close()

    def _relay(self, selector, side, conversation):
        """Moves whole frames from one side to the other; False when the conversation is over."""
        source, target, buffer, count = conversation[side]
        try:
            data = source.recv(65536)
        except ConnectionError:
            return False
        if not data:
            return False
        buffer += data
        limit = self.point.client_frames if side == "client" else self.point.server_frames
        for frame in frames(buffer):
            passed = sum(1 for entry in self.log if entry[0] == side)
            if (side, passed + 1) in self.actions:
                self.actions[(side, passed + 1)](functools.partial(run_age, conversation["client_pid"]))
            forwarded = count < limit
            self.log.append((side, command_of(frame), forwarded))
            if forwarded:
                target.sendall(frame)
                count += 1
            elif self.hang_up:
                return False
        conversation[side] = (source, target, buffer, count)
        return True
