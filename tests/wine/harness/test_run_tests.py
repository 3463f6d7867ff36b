"""scripts/run_tests.py's pool: a test whose fixture's setup failed is not run and
says why; tests that share a resource lock run one at a time; a test that runs
out of time is ended with every process of its group; a run that is stopped
ends the tests under way, theirs included."""

import contextlib
import importlib.util
import io
import os
import tempfile
import time
import unittest
from unittest import mock

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))),
                      "scripts", "run_tests.py")
module_spec = importlib.util.spec_from_file_location("run_tests", SCRIPT)
run_tests = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(run_tests)


def entry(name, shell, **props):
    """A test as ctest --show-only=json-v1 lists it."""
    return {"name": name, "command": ["sh", "-c", shell],
            "properties": [{"name": k, "value": v} for k, v in props.items()]}


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


class Pool(unittest.TestCase):
    def setUp(self):
        self.scratch = self.enterContext(tempfile.TemporaryDirectory())
        self.enterContext(mock.patch.object(run_tests, "TIMES", os.path.join(self.scratch, "times.json")))
        self.enterContext(contextlib.redirect_stdout(io.StringIO()))

    def runner(self, *entries, jobs=4):
        tests = [run_tests.Test("p", e, "gcc, this machine's Wine") for e in entries]
        return run_tests.Runner(tests, jobs, self.scratch), {t.name: t for t in tests}

    def test_what_needs_a_fixture_runs_after_its_setup_and_only_when_it_passed(self):
        for setup_exits, expected in ((0, "Passed"), (1, "Not run")):
            with self.subTest(setup_exits=setup_exits):
                order = os.path.join(self.scratch, f"order-{setup_exits}")
                runner, tests = self.runner(
                    entry("user", f"echo user >> {order}", FIXTURES_REQUIRED=["f"], DEPENDS=["setup"]),
                    entry("setup", f"sleep 0.3; echo setup >> {order}; exit {setup_exits}", FIXTURES_SETUP=["f"]))
                runner.run()
                self.assertEqual(tests["user"].status, expected)
                with open(order) as f:
                    self.assertEqual(f.read().split(), ["setup", "user"][:2 - setup_exits])

    def test_tests_that_share_a_resource_lock_never_run_at_once_whatever_their_preset(self):
        log = os.path.join(self.scratch, "log")
        step = f"echo start >> {log}; sleep 0.3; echo end >> {log}"
        tests = [run_tests.Test(preset, entry("copies", step, RESOURCE_LOCK=["disk"]), "")
                 for preset in ("p1", "p2", "p3")]
        run_tests.Runner(tests, 4, self.scratch).run()
        with open(log) as f:
            self.assertEqual(f.read().split(), ["start", "end"] * 3)

    def test_a_test_out_of_time_is_ended_with_its_whole_group(self):
        child = os.path.join(self.scratch, "child")
        runner, tests = self.runner(entry("slow", f"sleep 300 & echo $! > {child}; wait", TIMEOUT=1.0))
        with mock.patch.object(run_tests, "GRACE", 5):
            runner.run()
        self.assertEqual(tests["slow"].status, "Timeout")
        with open(child) as f:
            pid = int(f.read())
        self.assertFalse(alive(pid), "the test's own child outlived it")

    def test_a_stopped_run_ends_the_tests_under_way_and_what_they_started(self):
        child = os.path.join(self.scratch, "child")
        runner, tests = self.runner(entry("long", f"sleep 300 & echo $! > {child}; wait"))
        runner.start(tests["long"])
        deadline = time.monotonic() + 10
        while not os.path.exists(child) and time.monotonic() < deadline:
            time.sleep(0.05)
        runner.stop()
        self.assertEqual(tests["long"].status, "Stopped")
        with open(child) as f:
            self.assertFalse(alive(int(f.read())), "the test's own child outlived the run")


if __name__ == "__main__":
    unittest.main()
