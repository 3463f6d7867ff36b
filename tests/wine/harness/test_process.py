"""The harness's one wait for a program to end (winetest.process.run_to_end),
natively: it ends with the program, and when the program does not end, it
says what the program was doing."""

import os
import signal
import unittest

from winetest.process import HarnessError, run_in_pty, run_to_end


class RunToEnd(unittest.TestCase):
    def test_a_pipe_that_a_program_left_to_its_child_does_not_hold_the_wait(self):
        # As a Wine program that starts the prefix's server or services passes its output on to them.
        ran = run_to_end(["sh", "-c", "sleep 120 & echo $!; echo also >&2; exit 3"], dict(os.environ), 60, "sh")
        child = int(ran.stdout)
        self.addCleanup(os.kill, child, signal.SIGKILL)
        self.assertEqual((ran.returncode, ran.stderr), (3, b"also\n"))
        self.assertTrue(os.path.exists(f"/proc/{child}"), "the child holding the pipe ended first: nothing was shown")

    def test_all_that_a_program_wrote_is_read(self):
        ran = run_to_end(["sh", "-c", "yes x | head -c 300000"], dict(os.environ), 60, "sh")
        self.assertEqual(ran.stdout, b"x\n" * 150000)

    def test_a_program_that_does_not_end_is_ended_and_described(self):
        with self.assertRaises(HarnessError) as raised:
            run_to_end(["sh", "-c", "echo started; exec sleep 120"], dict(os.environ), 1, "the sleeper")
        text = str(raised.exception)
        self.assertIn("the sleeper did not end within 1 s", text)
        pid = int(text.split("pid ", 1)[1].split(":", 1)[0])
        self.assertIn(f"thread {pid} 'sleep': state S, waiting in ", text)
        self.assertIn("its last output: 'started\\n'", text)
        self.assertFalse(os.path.exists(f"/proc/{pid}"), "it was left running")

    def test_in_a_terminal_too(self):
        self.assertEqual(run_in_pty(["sh", "-c", "echo hi; exit 4"], dict(os.environ), 60), (4, b"hi\r\n"))
        with self.assertRaisesRegex(HarnessError, "(?s)sh did not end within 1 s: .*'sleep'.*its last output: 'x"):
            run_in_pty(["sh", "-c", "echo x; exec sleep 120"], dict(os.environ), 1, what="sh")


if __name__ == "__main__":
    unittest.main()
