"""scripts/other-wine.sh run: however a run ends, its exit code says how, and
no process and no mount of it is left (its mount and pid namespaces are gone);
its inner entry refuses to run by hand; clean removes its folder and nothing
else, and never while a run or a build uses it. Needs root, or sudo without a
password as the script itself does, and the built root, as the other-wine
preset's scenarios do."""

import contextlib
import fcntl
import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(REPO, "CMakeLists.txt")) as _f:
    PROJECT = re.search(r"^project\((\w+)", _f.read(), re.M).group(1)
SCRIPT = os.path.join(REPO, "scripts", "other-wine.sh")
# A stray process besides the command itself, which the run's end must take too
# once its grace for tidying up has passed.
STRAY_THEN = "sleep 300 & echo ready; "
# The same process, ended by the command itself as it ends, however it ends: the
# run then waits out no grace.
TIDY_THEN = "sleep 300 & s=$!; trap 'kill $s' EXIT; trap 'exit 143' TERM INT; echo ready; "


def as_root(args):
    """args run as root: directly, or through sudo, as the script runs itself."""
    return list(args) if os.geteuid() == 0 else ["sudo", "-n", *args]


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
            ("command fails", TIDY_THEN + "sleep 1; exit 3", None, 3),
            ("command succeeds, leaving a stray", STRAY_THEN + "sleep 1", None, 0),
            ("Ctrl+C", TIDY_THEN + "wait", lambda p: os.killpg(p.pid, signal.SIGINT), 130),
            ("SIGTERM", TIDY_THEN + "wait", lambda p: os.kill(p.pid, signal.SIGTERM), 143),
            ("SIGKILL", STRAY_THEN + "wait", lambda p: os.kill(p.pid, signal.SIGKILL), -signal.SIGKILL),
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
        quoted = shlex.quote(left)  # the work tree's path may hold spaces and parentheses
        watcher = f'mkdir {quoted}; sh -c \'while kill -0 "$0" 2>/dev/null; do sleep 0.2; done; rmdir "$1"\' $$ {quoted} & '
        proc, namespaces = self.start(watcher + "echo ready; wait")
        os.killpg(proc.pid, signal.SIGINT)
        self.assertEqual(proc.wait(30), 130)
        self.assertFalse(os.path.exists(left), "the watcher was ended before it could tidy up")
        self.assert_nothing_left(namespaces)

    def test_the_command_sees_the_work_tree_at_its_own_path_a_private_tmp_the_callers_ids_and_a_home(self):
        marker = f"/tmp/other-wine-probe-{os.getpid()}"
        with open(marker, "w"):
            pass
        self.addCleanup(os.remove, marker)
        # The scenarios find their library through PYTHONPATH, which sudo drops by itself.
        env = dict(os.environ, PYTHONPATH="/the callers/import path")
        out = subprocess.run([SCRIPT, "run", "sh", "-c", f'pwd; test -f scripts/other-wine.sh && echo tree; '
                              f'test -e {marker} && echo host-tmp; sed -n "s/^VERSION_CODENAME=//p" /etc/os-release; '
                              'id -u; id -g; echo "$PYTHONPATH"; test -w "$HOME" && echo home-writable'],
                             cwd=REPO, env=env, capture_output=True, text=True, timeout=60, check=True).stdout
        with open("/etc/os-release") as f:
            host = [line.split("=", 1)[1].strip() for line in f if line.startswith("VERSION_CODENAME=")][0]
        self.assertEqual(out.splitlines(), [REPO, "tree", {"bookworm": "trixie", "trixie": "bookworm"}[host],
                                            str(os.getuid()), str(os.getgid()), "/the callers/import path",
                                            "home-writable"])

    def test_what_it_makes_outside_the_root_is_the_callers(self):
        # Through sudo too: else make clean-cache, run by the caller, could not remove it.
        cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), PROJECT)
        for path in (cache, os.path.join(cache, "other-wine"), os.path.join(cache, "other-wine", ".lock"),
                     os.path.join(self.root, "var", "cache", PROJECT)):
            with self.subTest(path=path):
                self.assertEqual(os.stat(path).st_uid, os.getuid())


class InsideRefusesTest(unittest.TestCase):
    """The inner entry, run by hand, would end every process in sight at its end:
    it refuses before it mounts or signals anything. Each case runs in a pid and
    mount namespace of its own, so that a refusal that failed could end only
    that namespace's processes."""

    def test_anywhere_but_as_process_1_of_a_fresh_pid_namespace_it_refuses(self):
        cases = [
            # name, shell run as process 1 of a new pid namespace ($1 the script, $2 a root), what it says
            ("not process 1",
             'sleep 60 & s=$!; "$1" __inside "$2" 0:0 "" true; echo "exit $?"; kill -0 $s && echo "sleep alive"',
             "process 1 of a fresh pid namespace, and here it is process"),
            ("process 1 of a namespace that holds other processes",
             'sleep 60 & exec "$1" __inside "$2" 0:0 "" true',
             "this one holds other processes"),
        ]
        for name, shell, says in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                done = subprocess.run(as_root(["unshare", "--pid", "--fork", "--mount", "--propagation", "private",
                                               "sh", "-c", shell, "sh", SCRIPT, root]),
                                      capture_output=True, text=True, timeout=60, check=False)
                self.assertIn(says, done.stderr)
                self.assertEqual(1, len(done.stderr.splitlines()), done.stderr)
                if name == "not process 1":
                    self.assertEqual(["exit 2", "sleep alive"], done.stdout.splitlines(), done.stderr)
                else:
                    self.assertEqual(2, done.returncode, done.stderr)


class CleanTest(unittest.TestCase):
    """clean (make clean's part) and clean-cache (make clean-cache), by a copy of the
    script in a clone of its own whose path holds spaces: each removes its folder
    whole (build/other-wine/, where an older clone built its root, or the cache),
    its root-owned roots included, and nothing beside it; while a run holds a
    mount in a root there, or a root is being built, it refuses and removes nothing."""

    def setUp(self):
        top = tempfile.mkdtemp(prefix="other-wine-clean-")
        self.addCleanup(subprocess.run, as_root(["rm", "-rf", "--one-file-system", top]), check=True)
        self.repo = os.path.join(top, "a clone (with spaces)")
        os.makedirs(os.path.join(self.repo, "scripts"))
        self.script = shutil.copy(SCRIPT, os.path.join(self.repo, "scripts"))
        shutil.copy(os.path.join(REPO, "CMakeLists.txt"), self.repo)
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(top, "the cache"))
        cache = os.path.join(top, "the cache", PROJECT)
        self.lock = os.path.join(cache, "other-wine", ".lock")
        self.outside = os.path.join(top, "outside")
        self.kept = [os.path.join(self.repo, "build", "native", "unit_tests"), os.path.join(self.outside, "mine.txt")]
        # target, the folder it removes, the root in it, what else is there
        self.folders = [
            ("clean", os.path.join(self.repo, "build", "other-wine"), "trixie",
             [".trixie-a1b2c3/root/etc/os-release", "work/wine-sessions/win32-x/prefix/system.reg"]),
            ("clean-cache", cache, "other-wine/trixie-0123456789abcdef",
             ["other-wine/.trixie-0123456789abcdef-a1b2c3/root/etc/os-release", "other-wine/.lock",
              "wine-templates/win32-0123456789abcdef/system.reg"]),
        ]
        for _, folder, root, others in self.folders:
            for path in [f"{root}/bin/sh", f"{root}/mnt/.keep"] + others:
                os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
                open(os.path.join(folder, path), "w").close()
            # As debootstrap leaves them, through sudo too.
            subprocess.run(as_root(["chown", "-R", "0:0", os.path.join(folder, root)]), check=True)
        for path in self.kept:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()

    def clean(self, target):
        return subprocess.run([self.script, target], env=self.env, capture_output=True, text=True, timeout=60,
                              check=False)

    def hold_a_mount(self, stack, root):
        """A process in a mount namespace of its own, as a run's is, with a bind mount in the root."""
        holder = subprocess.Popen(as_root(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                           'mount --bind "$1" "$2" && echo ready && exec sleep 60', "sh",
                                           self.outside, os.path.join(root, "mnt")]),
                                  stdout=subprocess.PIPE, text=True)
        stack.callback(holder.wait, 30)
        stack.callback(holder.terminate)  # through sudo too, which passes it on
        stack.callback(holder.stdout.close)
        self.assertEqual("ready\n", holder.stdout.readline())

    def hold_the_lock(self, stack, _root):
        lock = stack.enter_context(open(self.lock))
        fcntl.flock(lock, fcntl.LOCK_EX)

    def test_it_removes_the_folder_and_nothing_else_unless_it_is_in_use(self):
        cases = [
            # name, what holds the folder meanwhile, the exit code, what stderr says
            ("a root is being built", self.hold_the_lock, 2, "a root is being built"),
            ("a run holds a mount in its root", self.hold_a_mount, 2, "a run still uses"),
            ("nothing holds it", None, 0, ""),  # last: it removes the folder
        ]
        for target, folder, root, _ in self.folders:
            root = os.path.join(folder, root)
            for name, hold, code, says in cases:
                with self.subTest(target=target, case=name), contextlib.ExitStack() as stack:
                    if hold:
                        hold(stack, root)
                    done = self.clean(target)
                    self.assertEqual(code, done.returncode, done.stderr)
                    self.assertIn(says, done.stderr)
                    self.assertEqual(os.path.exists(os.path.join(root, "bin", "sh")), code != 0,
                                     "the root left in place" if code else "the root removed")
                    if code == 0:
                        self.assertFalse(os.path.exists(folder), f"{folder} removed whole")
                    for path in self.kept:
                        self.assertTrue(os.path.exists(path), path)


if __name__ == "__main__":
    unittest.main()
