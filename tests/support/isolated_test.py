#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs one test in namespaces of its own, so that tests run side by side and leave nothing behind.

    isolated_test.py [--lock NAME] -- COMMAND [ARGUMENTS...]

Where the kernel lets this process make namespaces (as root), the test gets
- its own network: a loopback interface of its own, so the end-to-end tests serve the demo portal
  on the very ports the program was built for while other tests do the same beside them (X and
  D-Bus abstract sockets are the network namespace's too);
- its own temporary folder (TMPDIR, a tmpfs seen only by the test, gone with it);
- a keeper: this process adopts whatever the test leaves behind (PR_SET_CHILD_SUBREAPER) and ends
  it when the test ends; the test dies with the keeper, and the keeper with ctest
  (PR_SET_PDEATHSIG), and the desktop harness ties each helper to the test the same way, so a test
  that ends, fails, times out or is killed leaves no display, bus, portal or program behind.

Without namespaces the test runs under the same keeper, and under the machine-wide lock NAME where
one is given (a file lock in TIVORA_TEST_LOCK_DIR, default the temporary folder), so that tests
that need the same fixed ports take turns. `--probe` exits 0 when namespaces can be made here.
"""
import ctypes
import errno
import fcntl
import os
import signal
import socket
import struct
import sys
import tempfile

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000
MS_NOSUID, MS_NODEV, MS_REC, MS_PRIVATE = 2, 4, 0x4000, 1 << 18
PR_SET_PDEATHSIG, PR_SET_CHILD_SUBREAPER = 1, 36
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
# Every test's own temporary folder is a tmpfs at this one path, in the test's mount namespace.
PRIVATE_TMP = os.path.join(tempfile.gettempdir(), "tivora-test-tmp")

libc = ctypes.CDLL(None, use_errno=True)


def _check(result, what):
    if result != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"{what}: {os.strerror(error)}")


def die_with_parent():
    _check(libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0), "prctl")


def mount(source, target, fstype, flags, data=None):
    _check(libc.mount(source and source.encode(), target.encode(), fstype and fstype.encode(),
                      ctypes.c_ulong(flags), data and data.encode()), f"mount {target}")


def loopback_up():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s.fileno(), SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s.fileno(), SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | IFF_UP))


def enter_namespaces():
    """A network and a mount namespace, loopback up, and a private temporary folder."""
    _check(libc.unshare(CLONE_NEWNET | CLONE_NEWNS), "unshare")
    # What is mounted from now on stays in this namespace.
    for target in ("/", tempfile.gettempdir()):
        try:
            mount(None, target, None, MS_REC | MS_PRIVATE)
        except OSError:
            pass  # not a mount point of its own (in a chroot, say)
    os.makedirs(PRIVATE_TMP, exist_ok=True)
    mount("tmpfs", PRIVATE_TMP, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=2g")
    os.environ["TMPDIR"] = PRIVATE_TMP
    loopback_up()


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", "rb") as stat:
                    fields = stat.read().rsplit(b")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def keep(command):
    """Runs the test, then ends whatever it left behind; returns the test's exit status."""
    _check(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), "prctl")
    test = os.fork()
    if test == 0:
        try:
            die_with_parent()
            os.execvp(command[0], command)
        except OSError as error:
            print(f"isolated_test: cannot run {command[0]}: {error}", file=sys.stderr)
        os._exit(127)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, _frame: os.kill(test, number))
    while True:
        try:
            _, status = os.waitpid(test, 0)
            break
        except InterruptedError:
            continue
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
    # Orphans of the test are this process's children now: end them, and what they start meanwhile.
    for _ in range(50):
        left = children_of(os.getpid())
        if not left:
            break
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in left:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
    return code


def run_isolated(command):
    die_with_parent()
    enter_namespaces()
    return keep(command)


def can_isolate():
    child = os.fork()
    if child == 0:
        try:
            enter_namespaces()
            os._exit(0)
        except OSError:
            os._exit(1)
    return os.WEXITSTATUS(os.waitpid(child, 0)[1]) == 0


def run_locked(lock_name, command):
    lock_dir = os.environ.get("TIVORA_TEST_LOCK_DIR") or tempfile.gettempdir()
    with open(os.path.join(lock_dir, f"{lock_name}.lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return keep(command)


def main(argv):
    if argv[:1] == ["--probe"]:
        return 0 if can_isolate() else 1
    lock = None
    if argv[:1] == ["--lock"]:
        lock, argv = argv[1], argv[2:]
    if argv[:1] == ["--"]:
        argv = argv[1:]
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        return run_isolated(argv)
    except OSError as error:
        if error.errno not in (errno.EPERM, errno.EINVAL, errno.ENOSYS, errno.EACCES):
            raise
    die_with_parent()
    return run_locked(lock, argv) if lock else keep(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
