"""Runs a test so that whatever ends it (its own exit, ctest's time limit, ctest's end, a signal) ends every
process that it started with it: servers that left its session for one of their own, or were left behind
by a clean-up that never ran, included.

As root, the test runs in a PID namespace of its own, whose first process only starts the test and reaps
(an orphan is reparented to it, so a test that waits for a server's end sees it end). When the test
ends, that process exits with the test's status and the kernel ends everything else in the namespace. It
dies with this wrapper, and this wrapper with its parent (ctest), even killed. The namespace has its own
/proc, so that a test finds its processes under the ids that it knows them by.

Anyone else runs the test under this wrapper as a subreaper: every orphan of the test comes to it, so
ctest's time limit, which kills the test's process tree, finds them; when the test ends, or ctest does,
or a signal ends the wrapper, it kills what is left. (A user namespace would give anyone a PID
namespace, but in it every file of another user, root's included, is nobody's, and a package install
into a scratch root fails.) Only a SIGKILL of this wrapper alone escapes it there.
Usage: contained.py COMMAND [ARGUMENT...]"""
import ctypes
import os
import select
import signal
import sys
import time

CLONE_NEWNS, CLONE_NEWPID = 0x00020000, 0x20000000
MS_NOSUID, MS_NODEV, MS_NOEXEC, MS_REC, MS_PRIVATE = 0x2, 0x4, 0x8, 0x4000, 0x40000
PR_SET_PDEATHSIG, PR_SET_CHILD_SUBREAPER = 1, 36
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent(parent_gone, number=signal.SIGKILL):
    libc.prctl(PR_SET_PDEATHSIG, number)
    # The parent may have ended before the request.
    if parent_gone():
        os._exit(128 + number)


def mount(source, target, kind, flags, options=None):
    if libc.mount(source, target, kind, flags, options) != 0:
        error = ctypes.get_errno()
        raise OSError(error, "mount %s: %s" % (target.decode(), os.strerror(error)))


def exit_code(status):
    code = os.waitstatus_to_exitcode(status)
    return 128 - code if code < 0 else code


def start(command):
    test = os.fork()
    if test == 0:
        try:
            os.execvp(command[0], command)
        except OSError as error:
            print("contained: %s: %s" % (command[0], error.strerror), file=sys.stderr)
            os._exit(127)
    return test


def reap_until(test):
    """Reaps every child, orphans included, until the test has ended: its exit code."""
    while True:
        pid, status = os.wait()
        if pid == test:
            return exit_code(status)


def children():
    me = os.getpid()
    found = []
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % name) as stat:
                if name.isdigit() and int(stat.read().rpartition(")")[2].split()[1]) == me:
                    found.append(int(name))
        except (OSError, ValueError, IndexError):
            pass
    return found


def end_descendants():
    """Kills every process below this one: as each ends, its own children come to this subreaper."""
    while True:
        for child in children():
            os.kill(child, signal.SIGKILL)
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                time.sleep(0.01)
        except ChildProcessError:
            return


def run_in_pid_namespace(command):
    # The first process cannot see this one's id (it lies outside the namespace), but sees this pipe end
    # at its end once this process has gone.
    wrapper_gone, wrapper_alive = os.pipe()
    first = os.fork()
    if first == 0:
        os.close(wrapper_alive)
        die_with_parent(lambda: select.select([wrapper_gone], [], [], 0)[0])
        os.close(wrapper_gone)
        # Mounts made here stay here.
        mount(None, b"/", None, MS_REC | MS_PRIVATE)
        mount(b"proc", b"/proc", b"proc", MS_NOSUID | MS_NODEV | MS_NOEXEC)
        # Process ids repeat from one namespace to the next, and some tools name what they make in /dev/shm
        # by theirs (faketime, which reprotest runs, its semaphore): each test gets one of its own.
        mount(b"tmpfs", b"/dev/shm", b"tmpfs", MS_NOSUID | MS_NODEV, b"mode=1777")
        os._exit(reap_until(start(command)))
    _, status = os.waitpid(first, 0)
    return exit_code(status)


def run_as_subreaper(command, parent):
    def end(number, _):
        end_descendants()
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)

    libc.prctl(PR_SET_CHILD_SUBREAPER, 1)
    for number in ENDING_SIGNALS:
        signal.signal(number, end)
    die_with_parent(lambda: os.getppid() != parent, signal.SIGTERM)
    test = start(command)
    status = reap_until(test)
    end_descendants()
    return status


def main(command):
    # The test gets the dispositions that Python changes for itself (an exec keeps an ignored signal
    # ignored), and an interrupt ends this wrapper, and so the test, at once.
    for number in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT):
        signal.signal(number, signal.SIG_DFL)
    parent = os.getppid()
    if libc.unshare(CLONE_NEWPID | CLONE_NEWNS) == 0:
        die_with_parent(lambda: os.getppid() != parent)
        return run_in_pid_namespace(command)
    return run_as_subreaper(command, parent)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
