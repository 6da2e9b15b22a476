#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs one test in namespaces of its own, so that tests run side by side and leave nothing behind.

    isolated_test.py [--lock NAME] -- COMMAND [ARGUMENTS...]

Where the kernel lets this process make namespaces (as root), the test gets
- its own network: a loopback interface of its own, so the end-to-end tests serve the demo portal
  on the very ports the program was built for while other tests do the same beside them;
- its own /tmp (a small tmpfs): X display numbers, their lock files and sockets, temporary folders;
- its own process tree: the test runs under a small init (this script) that reaps what its
  children leave behind; when the test ends, fails, times out or is killed, the kernel ends every
  process left in that tree (Xvfb, the window manager, a bus, the program and its renderers, the
  portal). Each stage is tied to its parent with PR_SET_PDEATHSIG, so a killed ctest takes it all.

Without namespaces the test runs as it is, under the machine-wide lock NAME where one is given
(a file lock in the folder TIVORA_TEST_LOCK_DIR, default the temporary folder), so that tests
that need the same fixed ports still take turns; its children still die with it where they use the
desktop harness. `--probe` exits 0 when namespaces can be made here, 1 when not.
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
CLONE_NEWPID = 0x20000000
CLONE_NEWNET = 0x40000000
MS_NOSUID, MS_NODEV, MS_NOEXEC, MS_REC, MS_PRIVATE = 2, 4, 8, 0x4000, 1 << 18
PR_SET_PDEATHSIG = 1
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1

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
    """Network, mount and process namespaces: the next child made is the new tree's init."""
    _check(libc.unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWPID), "unshare")
    # What is mounted from now on stays in this namespace.
    for target in ("/proc", "/tmp"):
        if os.path.ismount(target):
            mount(None, target, None, MS_REC | MS_PRIVATE)


def run_as_init(command):
    """PID 1 of the new tree: its own /proc and /tmp, loopback up, then the test; reaps orphans and
    passes termination on. Returns the test's exit status."""
    die_with_parent()
    try:  # where / is a mount point of its own (not in every chroot), nothing below it propagates
        mount(None, "/", None, MS_REC | MS_PRIVATE)
    except OSError:
        pass
    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC)
    mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=2g")
    for folder in ("/tmp/.X11-unix", "/tmp/.ICE-unix"):  # as the system makes them at boot
        os.mkdir(folder)
        os.chmod(folder, 0o1777)
    loopback_up()
    test = os.fork()
    if test == 0:
        try:
            os.execvp(command[0], command)
        except OSError as error:
            print(f"isolated_test: cannot run {command[0]}: {error}", file=sys.stderr)
        os._exit(127)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, _frame: os.kill(test, number))
    while True:
        try:
            pid, status = os.wait()
        except ChildProcessError:
            return 1
        except InterruptedError:
            continue
        if pid == test:
            return os.waitstatus_to_exitcode(status) if hasattr(os, "waitstatus_to_exitcode") else status >> 8


def run_isolated(command):
    die_with_parent()
    enter_namespaces()
    init = os.fork()
    if init == 0:
        code = 1
        try:
            code = run_as_init(command)
        finally:
            os._exit(code if code >= 0 else 128 - code)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, _frame: os.kill(init, signal.SIGKILL))
    while True:
        try:
            _, status = os.waitpid(init, 0)
            break
        except InterruptedError:
            continue
    return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)


def can_isolate():
    child = os.fork()
    if child == 0:
        try:
            enter_namespaces()
            grandchild = os.fork()
            if grandchild == 0:
                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC)
                loopback_up()
                os._exit(0)
            os._exit(os.WEXITSTATUS(os.waitpid(grandchild, 0)[1]))
        except OSError:
            os._exit(1)
    return os.WEXITSTATUS(os.waitpid(child, 0)[1]) == 0


def run_locked(lock_name, command):
    lock_dir = os.environ.get("TIVORA_TEST_LOCK_DIR") or tempfile.gettempdir()
    with open(os.path.join(lock_dir, f"{lock_name}.lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return run_plain(command)


def run_plain(command):
    os.execvp(command[0], command)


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
    return run_locked(lock, argv) if lock else run_plain(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
