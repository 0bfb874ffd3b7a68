"""Runs a test in a PID namespace of its own, so that whatever ends the test (its own exit, ctest's time
limit, ctest's end, a signal) ends every process that it started with it: servers that left its session
for one of their own, or were left behind by a clean-up that never ran, included.

The first process of the namespace only starts the test and reaps: an orphan is reparented to it, and a
test that waits for a server's end sees it end. When the test ends, that process exits with the test's
status, and the kernel ends everything else in the namespace. It dies with this wrapper, and this wrapper
with its parent (ctest), whichever is killed. The namespace has its own /proc, so that a test finds its
processes under the ids that it knows them by.

Root gets the namespaces as they are; anyone else gets them in a user namespace that maps only their own
user and group, so that the test runs as the same user, without privileges. Where neither can be had, the
test runs as it is, and the wrapper says so.
Usage: contained.py COMMAND [ARGUMENT...]"""
import ctypes
import os
import select
import signal
import sys

CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID = 0x00020000, 0x10000000, 0x20000000
MS_NOSUID, MS_NODEV, MS_NOEXEC, MS_REC, MS_PRIVATE = 0x2, 0x4, 0x8, 0x4000, 0x40000
PR_SET_PDEATHSIG = 1
libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent(parent_gone):
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    # The parent may have ended before the request.
    if parent_gone():
        os._exit(128 + signal.SIGKILL)


def write(path, text):
    with open(path, "w") as file:
        file.write(text)


def enter_namespaces():
    if libc.unshare(CLONE_NEWPID | CLONE_NEWNS) == 0:
        return True
    user, group = os.getuid(), os.getgid()
    if libc.unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0:
        return False
    write("/proc/self/uid_map", "%d %d 1" % (user, user))
    write("/proc/self/setgroups", "deny")
    write("/proc/self/gid_map", "%d %d 1" % (group, group))
    return True


def mount(source, target, kind, flags):
    if libc.mount(source, target, kind, flags, None) != 0:
        error = ctypes.get_errno()
        raise OSError(error, "mount %s: %s" % (target.decode(), os.strerror(error)))


def exit_code(status):
    code = os.waitstatus_to_exitcode(status)
    return 128 - code if code < 0 else code


def run_as_first_process(command):
    # Mounts made here stay here.
    mount(None, b"/", None, MS_REC | MS_PRIVATE)
    mount(b"proc", b"/proc", b"proc", MS_NOSUID | MS_NODEV | MS_NOEXEC)
    test = os.fork()
    if test == 0:
        try:
            os.execvp(command[0], command)
        except OSError as error:
            print("contained: %s: %s" % (command[0], error.strerror), file=sys.stderr)
            os._exit(127)
    while True:
        pid, status = os.wait()
        if pid == test:
            os._exit(exit_code(status))


def main(command):
    # The test gets the dispositions that Python changes for itself (an exec keeps an ignored signal
    # ignored), and an interrupt ends this wrapper, and so the namespace, at once.
    for number in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT):
        signal.signal(number, signal.SIG_DFL)
    parent = os.getppid()
    die_with_parent(lambda: os.getppid() != parent)
    if not enter_namespaces():
        print("contained: no PID namespace to be had here (%s): what the test leaves running is not ended"
              % os.strerror(ctypes.get_errno()), file=sys.stderr)
        os.execvp(command[0], command)
    # The first process cannot see this one's id (it lies outside the namespace), but sees this pipe end
    # at its end once this process has gone.
    wrapper_gone, wrapper_alive = os.pipe()
    first = os.fork()
    if first == 0:
        os.close(wrapper_alive)
        die_with_parent(lambda: select.select([wrapper_gone], [], [], 0)[0])
        os.close(wrapper_gone)
        run_as_first_process(command)
    _, status = os.waitpid(first, 0)
    sys.exit(exit_code(status))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
