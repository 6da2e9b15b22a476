#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The shell scripts around the program: ./run.sh, ./test.sh, bench/run.sh, scripts/common.sh and
the demo portal they start, run for real with only the system tools they would change stood in for.

    test_scripts.py --source-dir DIR [TestClass ...]

Exits with 77 (skipped) when every test it ran was skipped, e.g. the other-user tests when not root.
"""
import argparse
import itertools
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

SKIP = 77
SOURCE = None
NOBODY = 65534
# The system's own tools only: a user's PATH may hold an interpreter no other user can run.
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ports_free(base):
    """The scripts' own check (scripts/common.sh), so that the tests and the scripts agree on it."""
    check = f'source "{SOURCE}/scripts/common.sh" && ports_are_free "$1"'
    return subprocess.run(["/bin/bash", "-c", check, "ports_free", str(base)]).returncode == 0


def write_script(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)


class DemoPortal(unittest.TestCase):
    def test_aPortTakenByAnotherProcess_isNamed(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            sites = {"portal": free_port(), "forum": free_port(), "blog": port, "guide": free_port(),
                     "chat": free_port()}
            args = [sys.executable, os.path.join(SOURCE, "demo", "portal.py"), "--media-dir",
                    os.path.join(tempfile.gettempdir(), "tivora-no-media")]
            for name, p in sites.items():
                args += ["--site", f"{name}=http://127.0.0.1:{p}"]
            result = subprocess.run(args, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"127.0.0.1:{port} is in use", result.stderr)
        self.assertNotIn("Traceback", result.stderr)


class PackageHint(unittest.TestCase):
    """A user who is not root is told one command that installs everything missing: here ffmpeg,
    and nodejs with npm, since no npm is on PATH."""

    def setUp(self):
        self.bin = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.bin)
        for tool in ("dirname", "grep"):
            os.symlink(shutil.which(tool, path=SYSTEM_PATH), os.path.join(self.bin, tool))
        write_script(os.path.join(self.bin, "id"), "#!/bin/sh\necho 1000\n")
        # Everything is installed but ffmpeg, nodejs and npm.
        write_script(os.path.join(self.bin, "dpkg-query"),
                     "#!/bin/sh\nfor a; do p=$a; done\ncase $p in ffmpeg|nodejs|npm) exit 1;; esac\n"
                     "printf 'install ok installed'\n")

    def test_eachScript_namesEveryMissingPackageInOneCommand(self):
        for script in ("run.sh", "test.sh", "bench/run.sh"):
            with self.subTest(script=script):
                result = subprocess.run(["/bin/bash", os.path.join(SOURCE, script)], capture_output=True, text=True,
                                        env={"PATH": self.bin, "HOME": self.bin}, timeout=30)
                self.assertEqual(result.returncode, 1, result.stderr)
                commands = [line for line in result.stderr.splitlines() if "apt-get install" in line]
                self.assertEqual(len(commands), 1, result.stderr)
                self.assertEqual({"ffmpeg", "nodejs", "npm"} - set(commands[0].split()), set(), commands[0])


class BenchSetUp(unittest.TestCase):
    def test_benchRun_installsThePlayerAndMakesTheTestCardBeforeBenchmarking(self):
        tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tree)
        for path in ("bench/run.sh", "scripts/common.sh", "demo/package-lock.json"):
            os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
            shutil.copy(os.path.join(SOURCE, path), os.path.join(tree, path))
        stubs = os.path.join(tree, "stubs")
        os.mkdir(stubs)
        for tool in ("dirname", "grep"):
            os.symlink(shutil.which(tool, path=SYSTEM_PATH), os.path.join(stubs, tool))
        write_script(os.path.join(stubs, "dpkg-query"), "#!/bin/sh\nprintf 'install ok installed'\n")
        log = os.path.join(tree, "steps")
        for tool in ("npm", "python3", "id"):
            write_script(os.path.join(stubs, tool),
                         f"#!/bin/sh\necho \"${{PWD#{tree}/}} {tool} $*\" >> {log}\n[ {tool} != id ] || echo 0\n")
        result = subprocess.run(["/bin/bash", os.path.join(tree, "bench", "run.sh"), "--runs", "1"],
                                capture_output=True, text=True, env={"PATH": stubs, "HOME": tree}, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log, encoding="utf-8") as f:
            steps = [line.strip() for line in f if " id " not in line]
        self.assertEqual(steps[0].split()[:3], ["demo", "npm", "ci"])
        self.assertEqual(steps[1].split()[1:4], ["python3", "demo/portal.py", "--prepare-media"])
        self.assertEqual(steps[2:], [f"{tree} python3 bench/bench.py --runs 1"])


class PortLocks(unittest.TestCase):
    """./test.sh's hold on its five demo ports, taken as root and as another user (nobody) in a
    shared sticky folder like /tmp."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            raise unittest.SkipTest("switching to another user needs root and setpriv")

    def setUp(self):
        self.locks = tempfile.mkdtemp()
        os.chmod(self.locks, 0o1777)
        self.scripts = tempfile.mkdtemp()
        os.chmod(self.scripts, 0o755)
        shutil.copy(os.path.join(SOURCE, "scripts", "common.sh"), self.scripts)
        os.chmod(os.path.join(self.scripts, "common.sh"), 0o644)
        self.addCleanup(shutil.rmtree, self.locks)
        self.addCleanup(shutil.rmtree, self.scripts)
        self.bases = list(itertools.islice((base for base in range(43000, 44000, 10) if ports_free(base)), 2))
        self.assertEqual(len(self.bases), 2, "no two free ranges of five loopback ports")

    def take(self, user, bases, hold=False, umask="022"):
        """Starts a shell as user (0 or NOBODY) that takes the first free base; returns the process,
        whose first line of output is the base taken (or nothing). With hold it keeps the lock until
        its input closes."""
        command = (f"umask {umask}; source {self.scripts}/common.sh; take_test_ports \"$@\"; "
                   "echo \"base=$port_base\"" + ("; read -r _" if hold else ""))
        prefix = [] if user == 0 else ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", "--"]
        env = {"PATH": SYSTEM_PATH, "TIVORA_PORT_LOCK_DIR": self.locks}
        return subprocess.Popen(prefix + ["/bin/bash", "-c", command, "take", *map(str, bases)], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def taken(self, user, bases, umask="022"):
        process = self.take(user, bases, umask=umask)
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 0, err)
        return out.strip()

    def test_aLockLeftByAnotherUser_isTaken_bothWays(self):
        for first, second in ((0, NOBODY), (NOBODY, 0)):
            with self.subTest(first=first, second=second):
                base = self.bases[first == 0]
                self.assertEqual(self.taken(first, [base]), f"base={base}")
                self.assertEqual(os.stat(f"{self.locks}/tivora-test-ports-{base}.lock").st_uid, first)
                self.assertEqual(self.taken(second, [base]), f"base={base}")

    def test_aLockHeldByAnotherUser_isPassedBy(self):
        for holder, other in ((0, NOBODY), (NOBODY, 0)):
            with self.subTest(holder=holder, other=other):
                held = self.take(holder, self.bases, hold=True)
                try:
                    self.assertEqual(held.stdout.readline().strip(), f"base={self.bases[0]}")
                    self.assertEqual(self.taken(other, self.bases), f"base={self.bases[1]}")
                finally:
                    held.communicate("\n", timeout=30)

    def test_lockFiles_areReadableByEveryUser_whateverTheCreatorsUmask(self):
        base = self.bases[0]
        self.assertEqual(self.taken(NOBODY, [base], umask="077"), f"base={base}")
        mode = stat.S_IMODE(os.stat(f"{self.locks}/tivora-test-ports-{base}.lock").st_mode)
        self.assertEqual(mode & 0o444, 0o444, oct(mode))


def main():
    global SOURCE
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source-dir", required=True)
    options, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(options.source_dir)
    program = unittest.main(module="__main__", argv=[sys.argv[0], "-v", *rest], exit=False)
    result = program.result
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        return SKIP
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
