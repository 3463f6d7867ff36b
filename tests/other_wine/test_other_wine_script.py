"""scripts/other-wine.sh run: however a run ends, its exit code says how, and
no process and no mount of it is left (its mount and pid namespaces are gone).
Needs root and the built root, as the other-wine preset's scenarios do."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(REPO, "scripts", "other-wine.sh")
# A stray process besides the command itself, which the run's end must take too.
READY_THEN = "sleep 300 & echo ready; "


def namespaces_of(pid):
    try:
        return tuple(os.readlink(f"/proc/{pid}/ns/{kind}") for kind in ("pid", "mnt"))
    except OSError:
        return None


def descendants(pid):
    children = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def processes_in(namespaces):
    return [int(e) for e in os.listdir("/proc") if e.isdigit() and namespaces_of(e) == namespaces]


def host_mounts_naming(path):
    with open("/proc/self/mounts") as f:
        return [line for line in f if path in line]


class RunEndsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = subprocess.run([SCRIPT, "root"], capture_output=True, text=True, check=True,
                                  timeout=1800).stdout.strip()

    def start(self, command):
        """Starts a run of command in its own session (as a terminal's job is); returns
        the script's process and the namespaces of the run, once it is ready."""
        proc = subprocess.Popen([SCRIPT, "run", "sh", "-c", command], stdout=subprocess.PIPE, text=True,
                                start_new_session=True,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.addCleanup(self.end, proc)
        self.assertEqual(proc.stdout.readline(), "ready\n")
        ours = namespaces_of(os.getpid())
        # unshare itself is in the run's mount namespace but still in our pid namespace.
        theirs = {ns for ns in map(namespaces_of, descendants(proc.pid)) if ns and ns[0] != ours[0]}
        self.assertEqual(len(theirs), 1, f"the run's namespaces: {theirs}")
        namespaces = theirs.pop()
        self.assertNotEqual(namespaces[1], ours[1], "the run has a mount namespace of its own")
        return proc, namespaces

    @staticmethod
    def end(proc):
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        proc.stdout.close()

    def assert_nothing_left(self, namespaces):
        deadline = time.monotonic() + 10
        while processes_in(namespaces) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(processes_in(namespaces), [], "processes of the run left")
        self.assertEqual(host_mounts_naming(self.root), [], "mounts of the run seen outside it")

    def test_every_way_a_run_ends(self):
        cases = [
            # name, command, how it is stopped (None: it ends by itself), the script's exit code
            ("command fails", READY_THEN + "sleep 1; exit 3", None, 3),
            ("command succeeds", READY_THEN + "sleep 1", None, 0),
            ("Ctrl+C", READY_THEN + "wait", lambda p: os.killpg(p.pid, signal.SIGINT), 130),
            ("SIGTERM", READY_THEN + "wait", lambda p: os.kill(p.pid, signal.SIGTERM), 143),
            ("SIGKILL", READY_THEN + "wait", lambda p: os.kill(p.pid, signal.SIGKILL), -signal.SIGKILL),
        ]
        for name, command, stop, code in cases:
            with self.subTest(name):
                proc, namespaces = self.start(command)
                self.assertTrue(processes_in(namespaces), "the run's processes, before it ends")
                if stop:
                    stop(proc)
                self.assertEqual(proc.wait(30), code)
                self.assert_nothing_left(namespaces)

    def test_what_the_command_started_may_tidy_up_after_it_first(self):
        # As the Wine harness's watchdogs do: once the command is gone, remove what it left.
        scratch = tempfile.mkdtemp(prefix="other-wine-test-", dir=os.path.join(REPO, "build"))
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        left = os.path.join(scratch, "left-by-the-command")
        watcher = f'mkdir {left}; sh -c \'while kill -0 "$0" 2>/dev/null; do sleep 0.2; done; rmdir {left}\' $$ & '
        proc, namespaces = self.start(watcher + "echo ready; wait")
        os.killpg(proc.pid, signal.SIGINT)
        self.assertEqual(proc.wait(30), 130)
        self.assertFalse(os.path.exists(left), "the watcher was ended before it could tidy up")
        self.assert_nothing_left(namespaces)

    def test_the_command_sees_the_work_tree_at_its_own_path_and_a_private_tmp(self):
        marker = f"/tmp/other-wine-probe-{os.getpid()}"
        with open(marker, "w"):
            pass
        self.addCleanup(os.remove, marker)
        out = subprocess.run([SCRIPT, "run", "sh", "-c", f'pwd; test -f scripts/other-wine.sh && echo tree; '
                              f'test -e {marker} && echo host-tmp; sed -n "s/^VERSION_CODENAME=//p" /etc/os-release'],
                             cwd=REPO, capture_output=True, text=True, timeout=60, check=True).stdout.split()
        with open("/etc/os-release") as f:
            host = [line.split("=", 1)[1].strip() for line in f if line.startswith("VERSION_CODENAME=")][0]
        self.assertEqual(out, [REPO, "tree", {"bookworm": "trixie", "trixie": "bookworm"}[host]])


if __name__ == "__main__":
    unittest.main()
